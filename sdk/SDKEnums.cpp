/*
 * Maps SDK codes to their member names with one switch per enum; a value that matches no case
 * drops past the switch and is returned as a decimal number.
 */
#include "sdk/SDKEnums.h"

namespace SDK::ZanthSDK {

std::string EnumName(SDKSwitchAccountResult value) {
    switch (value) {
        case SDKSwitchAccountResult::Successful:
            return "Successful";
        case SDKSwitchAccountResult::SDKNotInitialized:
            return "SDKNotInitialized";
        case SDKSwitchAccountResult::CurrentChannelNotSupported:
            return "CurrentChannelNotSupported";
    }
    // Reached for codes outside the enum, which its fixed 32-bit type can hold: 7 gives "7".
    return std::to_string(static_cast<std::int32_t>(value));
}

std::string EnumName(SDKUploadRoleInfoCase value) {
    switch (value) {
        case SDKUploadRoleInfoCase::WhenCreate:
            return "WhenCreate";
        case SDKUploadRoleInfoCase::WhenUpdate:
            return "WhenUpdate";
        case SDKUploadRoleInfoCase::WhenLogin:
            return "WhenLogin";
    }
    return std::to_string(static_cast<std::int32_t>(value));
}

}  // namespace SDK::ZanthSDK
