#pragma once
// The publisher SDK's result and case codes (32-bit integers on the wire and in JSON), and
// their member names as the logs and the scripts see them.

#include <cstdint>
#include <string>

namespace SDK::ZanthSDK {

enum class SDKInitResult : std::int32_t {
    Successful = 0,
    RefusedPrivacyAgreement = 1,
    InitFailed = 2,
};

enum class SDKSwitchAccountResult : std::int32_t {
    Successful = 0,
    SDKNotInitialized = 1,
    CurrentChannelNotSupported = 2,
};

enum class SDKLogoutResult : std::int32_t {
    Successful = 0,
    SDKNotInitialized = 1,
    CurrentChannelNotSupported = 2,
};

enum class SDKUploadRoleInfoResult : std::int32_t {
    Successful = 0,
    Failed = 1,
    SDKNotInitialized = 2,
};

enum class SDKUploadRoleInfoCase : std::int32_t {
    WhenCreate = 100,
    WhenUpdate = 200,
    WhenLogin = 300,
};

enum class SDKExitResult : std::int32_t {
    Successful = 0,
    ShouldUseGameConfirmBox = 1,
};

// The member's name; the decimal number for a value that names no member.
std::string EnumName(SDKSwitchAccountResult value);
std::string EnumName(SDKUploadRoleInfoCase value);

}  // namespace SDK::ZanthSDK
