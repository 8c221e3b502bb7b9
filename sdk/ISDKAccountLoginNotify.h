/*
 * Callback interface that hands a login event to its implementer as an SDKParam.
 */
#pragma once

#include "sdk/SDKTypes.h"

namespace SDK {

class ISDKAccountLoginNotify {
  public:
    virtual ~ISDKAccountLoginNotify() = default;
    virtual void EvLoginAccount(const SDKParam& param) = 0;
};

}  // namespace SDK
