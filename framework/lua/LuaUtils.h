#pragma once
// Device and runtime questions the scripts cannot answer themselves. Class-wide, main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/lua/NetInterfaces.h"

namespace Nexil {

class LuaUtils {
  public:
    // The platform the player runs as (Engine::Application's).
    static void RuntimeType(bool& isEditor, bool& isAndroid, bool& isIos);
    // Case-insensitive, matching anywhere. A malformed pattern throws.
    static bool IsRegMatch(const std::string& str, const std::string& pattern);
    static std::int32_t EnumToInt(std::int32_t e) { return e; }
    static void ShowEditorTip(const std::string& msg, const std::string& viewName, float duration);
    // The first address the system resolver gives for `address` (the local host name when
    // ""). Throws when it resolves to nothing.
    static std::string GetHostAddresses(const std::string& address);

    // Java-side queries: every Java failure is logged (info) and gives the fallback.
    static std::string GetAndroidID();
    static std::string GetIDFV() { return ""; }
    static std::string GetDeviceIDSafe();
    static std::string GetCountryCode();

    static std::string GetMacAddress();
    // The same rule over a given interface list.
    static std::string GetMacAddress(const std::vector<NetInterface>& interfaces);
    // A surrogate half or a dingbat (U+2702..U+27B0).
    static bool BeEmoji(char16_t addedChar);

    // Stable per machine; never logged.
    static std::string DeviceUniqueIdentifier();
};

}  // namespace Nexil
