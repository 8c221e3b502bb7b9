#pragma once

#include "sdk/ISDKImp.h"
#include "sdk/SDKTypes.h"

namespace SDK {

// Account login, logout and the exit confirmation.
class ISDKLogin : public virtual ISDKImp {
  public:
    virtual bool LoginSdkBeforePlay() = 0;
    virtual void ReqLogin(const SDKParam& param) = 0;
    virtual void ReqLogout(const SDKParam& param) = 0;
    virtual bool ReqShowExitConfirm() = 0;
    virtual void ReqExit() = 0;
    virtual bool WillExitAutoCloseApp() = 0;
};

}  // namespace SDK
