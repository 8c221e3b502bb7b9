#pragma once
// The one facade through which the scripts talk to platform SDKs. It knows no SDK itself:
// ReqInit creates every registered implementation (SDKImpRegistry) and each request goes to
// the implementations that offer the matching capability interface, in creation order.
// Results come back through the notify operations, which hand an event map to the scripts'
// callback, or queue it until the scripts install one. Main thread only; all state is
// class-wide and reset by the engine's state reset.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/SDKTypes.h"

namespace SDK {

class SDKManager {
  public:
    using NotifyCallback = std::function<void(const StringMap&)>;
    using InitCallback = std::function<void(bool)>;

    // --- script-facing
    // Installs the callback, then delivers the queued notifications to it, oldest first. A
    // null callback keeps the queue.
    static void SetCallbackFunc(NotifyCallback callback);
    // Empties both queues and the implementation list, clears Enabled and the callback.
    static void Cleanup();
    static void Log(const std::string& msg);
    static void ReqInit();
    // Stores the callback (kept for later results), then initialises.
    static void ReqInit(InitCallback callback);
    static void ReqLogin(const SDKParam& param);
    static void ReqLogout(const SDKParam& param);
    // True as soon as one implementation shows its own confirmation (the rest are not asked).
    static bool ReqShowExitConfirm();
    // Quits the application itself unless an implementation says exiting closes it.
    static void ReqExit();
    static bool ReqShowCustomService(const SDKParam& param);
    static void ReqPlayAds(const SDKParam& param);
    static bool IsRewardedVideoAvailable();
    static void EvRegisterAccount(const SDKParam& role);
    static void EvCreateRole(const SDKParam& role);
    static void EvRoleEnterGame(const SDKParam& role);
    static void EvRoleUpdate(const SDKParam& role);
    static void EvCustom(const std::string& evName, const SDKParam& param);
    static void EvLoginAccount(const SDKParam& param);
    static std::string GetFixUrl(const std::string& url);
    // sdkName empty or none reaches every implementation, otherwise only the class of that
    // simple name.
    static void TrackAttributeEvent(const std::string& evName, const std::string& sdkName,
                                    const SDKParam& param);
    // Keys "name:DateTime" carry Unix seconds (a 64-bit integer) and reach the implementations
    // as a DateTime under "name"; other keys with ':' are dropped. A DateTime value of another
    // type throws std::invalid_argument.
    static void TrackAnalyseEventTyped(const std::string& evName, const AnalyseMap& param,
                                       const std::optional<std::string>& sdkName = std::nullopt);
    static void TrackAnalyseEventTypeless(const std::string& evName, const SDKParam& param,
                                          const std::optional<std::string>& sdkName = std::nullopt);

    static int SdkType();
    static const std::optional<std::string>& AdvType();
    static bool Enabled();
    static bool LoginSdkBeforePlay();

    // --- for the implementations
    static void SetupSdkType(int sdkType, const std::optional<std::string>& advType);
    // param["event"] = key, then delivered (or queued).
    static void NotifyLua(const std::string& key, StringMap param);
    static void SendMsgToSDK(const std::string& msgName, const StringMap& param);
    // Acts only when every implementation has reported success.
    static void NotifyInitSuccess();
    static void NotifyInitFailed();
    static void NotifyLoginSuccess(const std::string& uri, bool isGuestAcc);
    static void NotifyLoginFailed();
    static void NotifyLoginCanceled();
    static void NotifyLoginChooseType(const std::vector<std::string>& types);
    static void NotifySwitchAccountSuccess(const std::string& uri);
    static void NotifySwitchAccountFailed(const std::string& msg);
    static void NotifyLogoutSuccess(bool checkAutoLogin);
    static void NotifyShowExitConfirmFailed();

    // --- for the host and tests
    // Drops the script callbacks (notification and init), so the VM can be disposed.
    static void ReleaseScriptCallbacks();
    static std::size_t ImplementationCount();
    static std::size_t QueuedNotificationCount();
    static int InitSuccessCount();
    static void Reset();

    // Typed tracking's conversion of one map (exposed for tests).
    static AnalyseMap ConvertTyped(const AnalyseMap& param);
};

}  // namespace SDK
