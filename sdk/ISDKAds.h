/*
 * Ad capability of an SDK implementation; virtual inheritance keeps a single ISDKImp when
 * capabilities are combined.
 */
#pragma once

#include "sdk/ISDKImp.h"
#include "sdk/SDKTypes.h"

namespace SDK {

class ISDKAds : public virtual ISDKImp {
  public:
    virtual void ReqPlayAds(const SDKParam& param) = 0;
    virtual bool IsRewardedVideoAvailable() = 0;
};

}  // namespace SDK
