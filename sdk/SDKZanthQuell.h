#pragma once
// The channel adapter: the one SDK implementation of this system. It turns the SDK manager's
// requests into publisher SDK calls (ZanthManager) and the publisher SDK's results into the
// manager's notifications. A component on the Lua host's scene object "LuaAdapter", so it lives
// as long as the host. Its result handlers keep no state, so a destroyed adapter never leaves a
// dangling callback behind in the publisher manager.

#include <memory>
#include <string>

#include "engine/scene/Component.h"
#include "sdk/ISDKLogin.h"
#include "sdk/ISDKUpload.h"
#include "sdk/ITrackAttributeEvent.h"
#include "sdk/SDKEnums.h"
#include "sdk/SDKInitInfo.h"
#include "sdk/SDKLoginResult.h"
#include "sdk/SDKRoleInfo.h"

namespace SDK {

class SDKZanthQuell final : public Engine::Component,
                            public ISDKLogin,
                            public ISDKUpload,
                            public ITrackAttributeEvent {
  public:
    static constexpr const char* kHostObjectName = "LuaAdapter";
    static constexpr const char* kLoginPathTemplate =
        "/login_zanth_sdk?uid={0}&openId={1}&channel={2}&token={3}&adv_type={4}";

    void ReqInit() override;
    bool LoginSdkBeforePlay() override { return true; }
    void ReqLogin(const SDKParam& param) override;
    void ReqLogout(const SDKParam& param) override;
    bool ReqShowExitConfirm() override;
    void ReqExit() override;
    bool WillExitAutoCloseApp() override { return true; }
    void EvRegisterAccount(const SDKParam& param) override;
    void EvCreateRole(const SDKParam& param) override;
    void EvRoleEnterGame(const SDKParam& param) override;
    void EvRoleUpdate(const SDKParam& param) override;
    void EvCustom(const std::string& evName, const SDKParam& param) override;
    void TrackAttributeEvent(const std::string& evName, const SDKParam& param) override;

    void OnDestroy() override;

    // The sixteen role keys into the publisher's record; a missing key (or no table) throws
    // std::invalid_argument naming it.
    static ZanthSDK::SDKRoleInfo dic2GameRole(const SDKParam& role);
    // A URI query component: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
    static std::string EscapeDataString(const std::string& text);

  private:
    friend void RegisterImplementations();
    // Initialises the publisher manager and attaches a new adapter to "LuaAdapter"; throws
    // std::runtime_error when that object does not exist.
    static std::shared_ptr<ISDKImp> CreateInstance();

    static void OnInitResult(const ZanthSDK::SDKInitInfo& info);
    static void OnLoginResult(const ZanthSDK::SDKLoginResult& login);
    static void OnSwitchAccountResult(ZanthSDK::SDKSwitchAccountResult result);
    static void OnLogoutResult(ZanthSDK::SDKLogoutResult result);
    static void OnExitResult(ZanthSDK::SDKExitResult result);
    static std::string LoginPath(const ZanthSDK::SDKLoginResult& login, bool hideToken);
};

}  // namespace SDK
