/*
 * Interface that takes a URL and returns a string for it.
 */
#pragma once

#include <string>

namespace SDK {

class ISDKHelper {
  public:
    virtual ~ISDKHelper() = default;
    virtual std::string GetFixUrl(const std::string& url) = 0;
};

}  // namespace SDK
