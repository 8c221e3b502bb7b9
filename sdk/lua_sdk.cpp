// Script surface of the SDK layer: SDK.SDKManager. The implementations and the publisher SDK
// manager stay host-side; scripts reach them only through the manager.

#include <stdexcept>
#include <string>

#include "engine/lua/Lua.h"
#include "sdk/SDKManager.h"
#include "sdk/SdkHost.h"

namespace SDK {

namespace {

namespace Lua = Engine::Lua;
using LuaObjectMap = std::map<std::string, Lua::Value>;

// Turns a script table into the typed map for TrackAnalyseEventTyped, choosing the stored type
// from the Lua type of each value. Keys are kept as they are, and an empty table gives an empty
// map.
AnalyseMap ToAnalyseMap(const LuaObjectMap& param) {
    AnalyseMap out;
    for (const auto& [key, value] : param) {
        switch (value.Type()) {
            case LUA_TNIL:
                // A nil value keeps its key, stored as the empty alternative of the variant.
                out[key] = std::monostate{};
                break;
            case LUA_TBOOLEAN:
                out[key] = value.AsBool();
                break;
            case LUA_TNUMBER:
                // Integers and fractions are kept apart so that large whole numbers stay exact: a
                // double holds every integer only up to 2^53, while the 64-bit type also keeps
                // 9007199254740993.
                if (value.IsInteger())
                    out[key] = static_cast<std::int64_t>(value.AsInteger());
                else
                    out[key] = static_cast<double>(value.AsNumber());
                break;
            case LUA_TSTRING:
                out[key] = value.AsString();
                break;
            default:
                // Tables, functions and other Lua types have no typed form here. One such value
                // rejects the whole map, and the message names its key so the script can be
                // corrected.
                throw std::invalid_argument(
                    "SDK.SDKManager.TrackAnalyseEventTyped: the value of '" + key +
                    "' must be a boolean, a number or a string");
        }
    }
    return out;
}

}  // namespace

// Binds script names to the static methods of SDKManager. Each lambda states the exact argument
// types, which also selects the C++ overload, and the list in braces names the arguments in the
// same order. A name registered twice, such as ReqInit, is an overload told apart by its number of
// arguments, so a new overload should differ in that count.
void RegisterLuaClasses() {
    // The class registry is process-wide: a second registration would add every overload again.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using M = SDKManager;
    Lua::Class<SDKManager>("SDK.SDKManager")
        .StaticMethod("SetCallbackFunc",
                      [](Lua::Callable<void(StringMap)> callback) {
                          // An empty callable must become nullptr. Wrapped in the lambda it would
                          // give a std::function that tests as set, and the manager could not tell
                          // that there is no callback. The lambda captures by value because the
                          // callback is used after this call has returned.
                          if (callback)
                              M::SetCallbackFunc([callback](const StringMap& m) { callback(m); });
                          else
                              M::SetCallbackFunc(nullptr);
                      },
                      {"callback"})
        .StaticMethod("Cleanup", [] { M::Cleanup(); })
        .StaticMethod("Log", [](const std::string& msg) { M::Log(msg); }, {"msg"})
        .StaticMethod("ReqInit", [] { M::ReqInit(); })
        .StaticMethod("ReqInit",
                      [](Lua::Callable<void(bool)> callback) {
                          // A call with an empty callback is treated like the form without
                          // arguments, for the same reason as in SetCallbackFunc.
                          if (callback)
                              M::ReqInit([callback](bool ok) { callback(ok); });
                          else
                              M::ReqInit();
                      },
                      {"callback"})
        .StaticMethod("ReqLogin", [](const SDKParam& p) { M::ReqLogin(p); }, {"param"})
        .StaticMethod("ReqLogout", [](const SDKParam& p) { M::ReqLogout(p); }, {"param"})
        .StaticMethod("ReqShowExitConfirm", [] { return M::ReqShowExitConfirm(); })
        .StaticMethod("ReqExit", [] { M::ReqExit(); })
        .StaticMethod("ReqShowCustomService",
                      [](const SDKParam& p) { return M::ReqShowCustomService(p); }, {"param"})
        .StaticMethod("ReqPlayAds", [](const SDKParam& p) { M::ReqPlayAds(p); }, {"param"})
        .StaticMethod("IsRewardedVideoAvailable", [] { return M::IsRewardedVideoAvailable(); })
        .StaticMethod("EvRegisterAccount", [](const SDKParam& r) { M::EvRegisterAccount(r); },
                      {"role"})
        .StaticMethod("EvCreateRole", [](const SDKParam& r) { M::EvCreateRole(r); }, {"role"})
        .StaticMethod("EvRoleEnterGame", [](const SDKParam& r) { M::EvRoleEnterGame(r); }, {"role"})
        .StaticMethod("EvRoleUpdate", [](const SDKParam& r) { M::EvRoleUpdate(r); }, {"role"})
        .StaticMethod("EvCustom",
                      [](const std::string& ev, const SDKParam& p) { M::EvCustom(ev, p); },
                      {"evName", "param"})
        .StaticMethod("EvLoginAccount", [](const SDKParam& p) { M::EvLoginAccount(p); }, {"param"})
        .StaticMethod("GetFixUrl", [](const std::string& url) { return M::GetFixUrl(url); },
                      {"url"})
        .StaticMethod("TrackAttributeEvent",
                      [](const std::string& ev, const std::string& sdkName, const SDKParam& p) {
                          // Here the SDK name is required and comes before the parameters, while
                          // in the two TrackAnalyse methods it is optional and comes last.
                          M::TrackAttributeEvent(ev, sdkName, p);
                      },
                      {"evName", "sdkName", "param"})
        .StaticMethod("TrackAnalyseEventTyped",
                      [](const std::string& ev, const LuaObjectMap& p) {
                          // The conversion runs before the manager is called, so a value of an
                          // unsupported type throws and nothing is tracked.
                          M::TrackAnalyseEventTyped(ev, ToAnalyseMap(p));
                      },
                      {"evName", "param"})
        .StaticMethod("TrackAnalyseEventTyped",
                      [](const std::string& ev, const LuaObjectMap& p,
                         const std::optional<std::string>& sdkName) {
                          // An SDK name that is not given is passed on as an empty optional,
                          // leaving the choice to the manager.
                          M::TrackAnalyseEventTyped(ev, ToAnalyseMap(p), sdkName);
                      },
                      {"evName", "param", "sdkName"})
        .StaticMethod(
            "TrackAnalyseEventTypeless",
            [](const std::string& ev, const SDKParam& p) { M::TrackAnalyseEventTypeless(ev, p); },
            {"evName", "param"})
        .StaticMethod(
            "TrackAnalyseEventTypeless",
            [](const std::string& ev, const SDKParam& p, const std::optional<std::string>& name) {
                // Passes the parameters on without ToAnalyseMap, so the values stay strings and
                // the type check of the typed form does not apply.
                M::TrackAnalyseEventTypeless(ev, p, name);
            },
            {"evName", "param", "sdkName"})
        .StaticProperty("SdkType", [] { return M::SdkType(); })
        .StaticProperty("AdvType", [] { return M::AdvType(); })
        .StaticProperty("Enabled", [] { return M::Enabled(); })
        .StaticProperty("LoginSdkBeforePlay", [] { return M::LoginSdkBeforePlay(); });
}

}  // namespace SDK
