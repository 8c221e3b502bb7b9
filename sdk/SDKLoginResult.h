#pragma once
// The login reply of the publisher SDK; also the JSON object of "SDK_onAuthResult".

#include <cstdint>
#include <string>

namespace SDK::ZanthSDK {

struct SDKLoginResult {
    bool suc = false;
    std::string message;
    std::int32_t userID = 0;
    std::string sdkUserID;
    std::string username;
    std::string sdkUsername;
    std::string token;  // login token for the game server: never logged
    std::string extension;
    std::int32_t state = 0;
    std::string sdkBaseInfoJson;  // opaque, passed through to the scripts
};

}  // namespace SDK::ZanthSDK
