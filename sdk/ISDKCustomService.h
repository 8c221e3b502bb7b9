/*
 * Interface for showing customer service, which reports back a bool.
 */
#pragma once

#include "sdk/SDKTypes.h"

namespace SDK {

class ISDKCustomService {
  public:
    virtual ~ISDKCustomService() = default;
    virtual bool ShowCustomService(const SDKParam& param) = 0;
};

}  // namespace SDK
