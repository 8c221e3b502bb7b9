/*
 * Names the std::function signatures through which SDK replies reach the game: init and login hand
 * over a whole record by const reference, while account switch, logout and exit pass just an enum
 * value.
 */
#pragma once
// The callback types of the publisher SDK manager.

#include <functional>

#include "sdk/SDKEnums.h"
#include "sdk/SDKInitInfo.h"
#include "sdk/SDKLoginResult.h"

namespace SDK::ZanthSDK {

struct ZanthDelegates {
    using OnInitSDKCallback = std::function<void(const SDKInitInfo& result)>;
    using OnLoginResultCallback = std::function<void(const SDKLoginResult& result)>;
    using OnSwitchAccountCallback = std::function<void(SDKSwitchAccountResult result)>;
    using OnLogoutCallback = std::function<void(SDKLogoutResult result)>;
    using OnExitAppResult = std::function<void(SDKExitResult result)>;
};

}  // namespace SDK::ZanthSDK
