/*
 * Capability for reporting account and role events, with one method per fixed event and EvCustom
 * for events identified by name; the virtual base lets it combine with other capabilities.
 */
#pragma once

#include <string>

#include "sdk/ISDKImp.h"
#include "sdk/SDKTypes.h"

namespace SDK {

// Account and role reporting.
class ISDKUpload : public virtual ISDKImp {
  public:
    virtual void EvRegisterAccount(const SDKParam& param) = 0;
    virtual void EvCreateRole(const SDKParam& param) = 0;
    virtual void EvRoleEnterGame(const SDKParam& param) = 0;
    virtual void EvRoleUpdate(const SDKParam& param) = 0;
    virtual void EvCustom(const std::string& evName, const SDKParam& param) = 0;
};

}  // namespace SDK
