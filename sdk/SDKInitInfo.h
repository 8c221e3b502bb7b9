#pragma once
// The init reply of the publisher SDK; also the JSON object of "SDK_onInitResult".

#include <cstdint>
#include <string>

#include "sdk/SDKEnums.h"

namespace SDK::ZanthSDK {

struct SDKInitInfo {
    SDKInitResult result = SDKInitResult::Successful;
    std::string message;
    std::int32_t appId = 0;
    std::string appKey;  // a secret of the publisher: never logged
    std::int32_t curChannelId = 0;
    std::string gameChannelId;
    std::int32_t haveExitConfirm = 0;  // 1: the channel shows its own exit confirmation
    std::int32_t canSwitchAccount = 0;
    std::int32_t canLogout = 0;
    std::string sdkBaseInfoJson;  // opaque, passed through to the scripts
};

}  // namespace SDK::ZanthSDK
