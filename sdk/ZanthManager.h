#pragma once
// The publisher SDK manager: turns typed requests into Java calls on the current activity
// (through the bridge object "ZanthQuellJavaBridge"), parses the replies into records and
// hands them to the callbacks the channel adapter installed. A process-wide singleton; main
// thread only. Log lines never carry the publisher's appKey or the login token.

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/Ref.h"
#include "sdk/SDKEnums.h"
#include "sdk/SDKInitInfo.h"
#include "sdk/SDKLoginResult.h"
#include "sdk/SDKRoleInfo.h"
#include "sdk/SDKTypes.h"
#include "sdk/ZanthDelegates.h"

namespace SDK::ZanthSDK {

class ZanthJavaBridge;

class ZanthManager {
  public:
    static ZanthManager& Instance();

    static inline bool isDebugMode = true;

    // "SDK-ZanthQuell-Andorid: " followed by every piece, with no separator.
    template <class... P>
    static void Log(const P&... msg) {
        Engine::Log::Info(Build(msg...));
    }
    template <class... P>
    static void LogError(const P&... msg) {
        Engine::Log::Error(Build(msg...));
    }

    // The first call (and any call after the bridge object was destroyed) creates the bridge
    // object and subscribes the reply handlers; every call logs "Init SDK Manager".
    void Init();
    void InitSDK(ZanthDelegates::OnInitSDKCallback callback);
    void setLoginCallback(ZanthDelegates::OnLoginResultCallback callback);
    void setSwitchAccountCallback(ZanthDelegates::OnSwitchAccountCallback callback);
    void setLogoutCallback(ZanthDelegates::OnLogoutCallback callback);
    void DoLogin();
    void DoSwitchAccount();
    void DoLogout();
    void DoUploadRoleInfo(SDKUploadRoleInfoCase whatCase, const SDKRoleInfo& roleInfo);
    // Without the channel's own confirmation: answers ShouldUseGameConfirmBox at once and
    // sends nothing.
    void DoExitApp(ZanthDelegates::OnExitAppResult callback);
    bool DoesChannelHasExitConfirmBox() const;
    void DoReportData(const std::string& eventName, const SDKParam& data);
    void onEventRegisterAccount();
    void BroadcastEventToJava(const std::string& evName, const std::string& evParam);
    void Shutdown();

    // Reply handlers, subscribed to the bridge's hooks.
    void OnInitSDKResult(const std::string& json);
    void OnInitSDKFailed(const std::string& message);
    void OnAuthResult(const std::string& json);
    void OnLoginFailed(const std::string& message);
    void OnSwitchAccount(const std::string& code);
    void OnLoginOut(const std::string& code);
    void OnUploadRoleInfoResult(const std::string& text);
    void OnExitAppSuccessful();

    const SDKInitInfo& sdkInfo() const { return m_sdkInfo; }
    bool switchAccountFlag() const { return m_switchAccountFlag; }
    // The bridge component; none before Init.
    static ZanthJavaBridge* javaBridge();

    // Forgets the singleton and the bridge (engine state reset).
    static void Reset();

  private:
    ZanthManager() = default;
    std::int32_t CallJava(const std::string& funcName, const std::vector<std::string>& args = {});

    template <class... P>
    static std::string Build(const P&... msg) {
        m_strBuilder.clear();
        m_strBuilder += "SDK-ZanthQuell-Andorid: ";
        (fmt::format_to(std::back_inserter(m_strBuilder), "{}", msg), ...);
        return m_strBuilder;
    }

    static inline std::unique_ptr<ZanthManager> _instance;
    static inline Engine::Ref<ZanthJavaBridge> m_javaBridge;
    static inline std::string m_strBuilder;

    SDKInitInfo m_sdkInfo;
    bool m_switchAccountFlag = false;
    ZanthDelegates::OnInitSDKCallback onInitSDK;
    ZanthDelegates::OnLoginResultCallback onLoginResult;
    ZanthDelegates::OnSwitchAccountCallback onSwitchAccount;
    ZanthDelegates::OnLogoutCallback onLogout;
    ZanthDelegates::OnExitAppResult onExitAppResult;
};

}  // namespace SDK::ZanthSDK
