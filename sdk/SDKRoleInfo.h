#pragma once
// A role as the publisher SDK's role upload takes it (sixteen strings, in this order).

#include <string>

namespace SDK::ZanthSDK {

struct SDKRoleInfo {
    std::string nServerId;
    std::string sServerName;
    std::string nRoleId;
    std::string sRoleName;
    std::string nRoleBalance;
    std::string nRoleVipLevel;
    std::string nRoleLevel;
    std::string sRoleGender;
    std::string sRolePower;
    std::string nRoleCreateTime;
    std::string nRoleProfessionId;
    std::string nRoleProfessionName;
    std::string nPartyId;
    std::string sPartyName;
    std::string nPartyRoleId;
    std::string sPartyRoleName;
};

}  // namespace SDK::ZanthSDK
