/*
 * Translates between SDKManager and ZanthManager in both directions. Requests arrive as virtual
 * calls and go on to the ZanthManager singleton; results return through static functions handed
 * over as callbacks, which turn them into SDKManager events. Order matters: CreateInstance
 * prepares ZanthManager, ReqInit starts it, and a successful OnInitResult installs the login,
 * switch and logout callbacks and stores the channel number that LoginPath later reads.
 */
#include "sdk/SDKZanthQuell.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "engine/core/Application.h"
#include "engine/scene/SceneObject.h"
#include "sdk/SDKManager.h"
#include "sdk/ZanthManager.h"

namespace SDK {

using namespace SDK::ZanthSDK;

// Runs inside SDKManager::ReqInit, which doesn't catch the exception for a missing host object, so
// it travels on to that caller.
std::shared_ptr<ISDKImp> SDKZanthQuell::CreateInstance() {
    ZanthManager::Instance().Init();
    Engine::SceneObject* host = Engine::SceneObject::Find(kHostObjectName);
    if (!host)
        throw std::runtime_error(
            "SDKZanthQuell: the Lua host's scene object 'LuaAdapter' must exist before "
            "SDKManager.ReqInit");
    auto& adapter = host->AddComponent<SDKZanthQuell>();
    // This pointer joins the ownership the component already has but points at its ISDKImp base. A
    // shared_ptr made from the raw address would count separately and delete the adapter a second
    // time.
    return std::shared_ptr<ISDKImp>(adapter.shared_from_this(), static_cast<ISDKImp*>(&adapter));
}

void SDKZanthQuell::ReqInit() {
    ZanthManager::Instance().InitSDK(&SDKZanthQuell::OnInitResult);
}

// Only the key's presence counts: "switchAccount" = "false" switches too.
void SDKZanthQuell::ReqLogin(const SDKParam& param) {
    if (param && param->contains("switchAccount"))
        ZanthManager::Instance().DoSwitchAccount();
    else
        ZanthManager::Instance().DoLogin();
}

// Here too the key alone decides, whatever its value.
void SDKZanthQuell::ReqLogout(const SDKParam& param) {
    // Deleting the account is the game server's business: the SDK stays logged in.
    if (param && param->contains("deleteAccount"))
        return;
    ZanthManager::Instance().DoLogout();
}

// A yes starts the exit at once and its outcome arrives in OnExitResult. A no lets SDKManager ask
// the next implementation.
bool SDKZanthQuell::ReqShowExitConfirm() {
    if (!ZanthManager::Instance().DoesChannelHasExitConfirmBox())
        return false;
    ReqExit();
    return true;
}

// SDKManager::ReqExit doesn't quit by itself here, because WillExitAutoCloseApp returns true. On
// this path the quit comes from OnExitResult.
void SDKZanthQuell::ReqExit() {
    ZanthManager::Instance().DoExitApp(&SDKZanthQuell::OnExitResult);
}

void SDKZanthQuell::EvRegisterAccount(const SDKParam&) {
    ZanthManager::Instance().onEventRegisterAccount();
}

// This and the next two uploads differ only in the case value. An incomplete role table throws in
// dic2GameRole, so no partial record is uploaded.
void SDKZanthQuell::EvCreateRole(const SDKParam& param) {
    ZanthManager::Instance().DoUploadRoleInfo(SDKUploadRoleInfoCase::WhenCreate,
                                              dic2GameRole(param));
}

void SDKZanthQuell::EvRoleEnterGame(const SDKParam& param) {
    ZanthManager::Instance().DoUploadRoleInfo(SDKUploadRoleInfoCase::WhenLogin,
                                              dic2GameRole(param));
}

void SDKZanthQuell::EvRoleUpdate(const SDKParam& param) {
    ZanthManager::Instance().DoUploadRoleInfo(SDKUploadRoleInfoCase::WhenUpdate,
                                              dic2GameRole(param));
}

void SDKZanthQuell::EvCustom(const std::string&, const SDKParam&) {}

void SDKZanthQuell::TrackAttributeEvent(const std::string& evName, const SDKParam& param) {
    ZanthManager::Instance().DoReportData(evName, param);
}

// Ends what Init began in CreateInstance, on the same shared ZanthManager.
void SDKZanthQuell::OnDestroy() {
    ZanthManager::Instance().Shutdown();
}

// Stops at the first missing key in the order of the assignments, so a table lacking several
// reports one at a time. Values are copied unchecked: an empty or non-numeric level passes.
SDKRoleInfo SDKZanthQuell::dic2GameRole(const SDKParam& role) {
    if (!role)
        throw std::invalid_argument("SDKZanthQuell: the role table is missing");
    auto get = [&](const char* key) -> const std::string& {
        auto it = role->find(key);
        if (it == role->end())
            throw std::invalid_argument(
                fmt::format("SDKZanthQuell: the role table has no key '{}'", key));
        return it->second;
    };
    SDKRoleInfo r;
    r.nServerId = get("serverID");
    r.sServerName = get("serverName");
    r.nRoleId = get("gameRoleID");
    r.sRoleName = get("gameRoleName");
    r.nRoleBalance = get("gameRoleBalance");
    r.nRoleVipLevel = get("vipLevel");
    r.nRoleLevel = get("gameRoleLevel");
    r.sRoleGender = get("gameRoleGender");
    r.sRolePower = get("gameRolePower");
    r.nRoleCreateTime = get("roleCreateTime");
    r.nRoleProfessionId = get("professionId");
    r.nRoleProfessionName = get("profession");
    r.nPartyId = get("partyId");
    r.sPartyName = get("partyName");
    r.nPartyRoleId = get("partyRoleId");
    r.sPartyRoleName = get("partyRoleName");
    return r;
}

std::string SDKZanthQuell::EscapeDataString(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: as a negative char, a byte from 0x80 up would index kHex out of
    // range.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            // The high half of the byte comes first: '/' is 0x2F, so digits 2 and 15 give "%2F". A
            // '%' becomes "%25", so escaping a text twice changes it again.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// The template numbers its fields, so the argument order is fixed. User 7 with sdkUserID "a b" on
// channel 12 and a hidden token gives "uid=7&openId=a%20b&channel=12&token=***" in the query.
std::string SDKZanthQuell::LoginPath(const SDKLoginResult& login, bool hideToken) {
    return fmt::format(kLoginPathTemplate, login.userID, EscapeDataString(login.sdkUserID),
                       SDKManager::SdkType(), hideToken ? "***" : EscapeDataString(login.token),
                       EscapeDataString(SDKManager::AdvType().value_or("")));
}

void SDKZanthQuell::OnInitResult(const SDKInitInfo& info) {
    switch (info.result) {
        case SDKInitResult::Successful: {
            ZanthManager::Log("Init sdk successful!");
            ZanthManager::Log("channel id: ", info.curChannelId);
            ZanthManager::Log("game channel id: ", info.gameChannelId);
            // Must come before any login, since LoginPath takes its channel from
            // SDKManager::SdkType.
            SDKManager::SetupSdkType(info.curChannelId, "");
            ZanthManager& manager = ZanthManager::Instance();
            // Installed before success is announced, because scripts may start a login from within
            // that notification.
            manager.setLoginCallback(&SDKZanthQuell::OnLoginResult);
            manager.setSwitchAccountCallback(&SDKZanthQuell::OnSwitchAccountResult);
            manager.setLogoutCallback(&SDKZanthQuell::OnLogoutResult);
            // Sent ahead of the "init" event, so scripts have these values when it arrives. The
            // two flags travel as decimal text: 1 becomes "1", not "true".
            SDKManager::NotifyLua("evSDKZanthQuell",
                                  {{"sdkbaseinfo", info.sdkBaseInfoJson},
                                   {"gameChannelId", info.gameChannelId},
                                   {"canSwitchAccount", std::to_string(info.canSwitchAccount)},
                                   {"canLogout", std::to_string(info.canLogout)}});
            SDKManager::NotifyInitSuccess();
            return;
        }
        case SDKInitResult::RefusedPrivacyAgreement:
            ZanthManager::LogError("Init sdk failed: RefusedPrivacyAgreement");
            break;
        case SDKInitResult::InitFailed:
            ZanthManager::LogError("Init sdk failed: ", info.message);
            break;
    }
    // Both failure cases break to here, as would a value that matches no case; success has already
    // returned.
    SDKManager::NotifyInitFailed();
}

void SDKZanthQuell::OnLoginResult(const SDKLoginResult& login) {
    if (!login.suc) {
        ZanthManager::LogError("Login failed: ", login.message);
        SDKManager::NotifyLoginFailed();
        return;
    }
    // This path carries the real token and goes to the scripts alone. The debug log builds its own
    // with the token masked.
    const std::string path = LoginPath(login, false);
    if (ZanthManager::isDebugMode)
        ZanthManager::Log("Login successful! url is ", LoginPath(login, true));
    // The base info goes first, so scripts have it when the login event arrives.
    SDKManager::NotifyLua("evSDKZanthQuell", {{"sdkbaseinfo", login.sdkBaseInfoJson}});
    SDKManager::NotifyLoginSuccess(path, false);
}

// On failure the enum value's name serves as the message for the scripts and as the error code in
// the log.
void SDKZanthQuell::OnSwitchAccountResult(SDKSwitchAccountResult result) {
    if (result == SDKSwitchAccountResult::Successful) {
        SDKManager::NotifySwitchAccountSuccess("");
        return;
    }
    const std::string name = EnumName(result);
    SDKManager::NotifySwitchAccountFailed(name);
    ZanthManager::LogError("Switch account failed! error code=: ", name);
}

// Other results send the scripts no event.
void SDKZanthQuell::OnLogoutResult(SDKLogoutResult result) {
    if (result == SDKLogoutResult::Successful)
        SDKManager::NotifyLogoutSuccess(false);
}

// Only Successful quits; after any other result the application keeps running.
void SDKZanthQuell::OnExitResult(SDKExitResult result) {
    if (result == SDKExitResult::ShouldUseGameConfirmBox) {
        ZanthManager::Log("The current channel dose not have confirm box!");
    } else if (result == SDKExitResult::Successful) {
        ZanthManager::Log("Exit App Successful!");
        Engine::Application::Quit();
    }
}

}  // namespace SDK
