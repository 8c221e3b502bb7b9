/*
 * Sits between the game's typed requests and the string-based Java bridge. A request stores its
 * callback or flag and goes out through CallJava; the reply comes back later through a bridge hook
 * to an On... handler, which parses it and calls the stored callback. Init must run first, since
 * CallJava throws without a bridge. The bridge reference is static while callbacks and SDK info
 * belong to the instance, so a bridge created anew by Init still serves the callbacks already
 * installed.
 */
#include "sdk/ZanthManager.h"

#include <exception>
#include <stdexcept>
#include <string_view>

#include "engine/core/StateReset.h"
#include "engine/scene/SceneObject.h"
#include "sdk/ZanthJavaBridge.h"
#include "sdk/ZanthJson.h"

namespace SDK::ZanthSDK {

// Created on first use, together with a reset hook that drops the instance on an engine state
// reset; the next call then builds a fresh one. Plain new is used because the constructor is
// private and make_unique could not reach it.
ZanthManager& ZanthManager::Instance() {
    if (!_instance) {
        Engine::StateReset::Register("SDK::ZanthSDK::ZanthManager", [] { ZanthManager::Reset(); });
        _instance.reset(new ZanthManager);
    }
    return *_instance;
}

ZanthJavaBridge* ZanthManager::javaBridge() {
    return m_javaBridge.Get();
}

// While the bridge is alive a repeated call only logs, so hooks are not subscribed twice. The
// object's name matters because Java replies are addressed to it, and it is kept across scene
// loads so that a reply can arrive after a scene change.
void ZanthManager::Init() {
    if (!m_javaBridge) {
        ZanthJavaBridge::Register();
        Engine::SceneObject& object = Engine::SceneObject::Create(ZanthJavaBridge::kObjectName);
        Engine::Object::DontDestroyOnLoad(&object);
        auto& bridge = object.AddComponent<ZanthJavaBridge>();
        m_javaBridge = Engine::Ref<ZanthJavaBridge>(bridge);
        // Through Instance(): the handlers never outlive the manager they call.
        bridge.sdkOnInitSDKResult = [](const std::string& s) { Instance().OnInitSDKResult(s); };
        bridge.sdkOnInitSDKFailed = [](const std::string& s) { Instance().OnInitSDKFailed(s); };
        bridge.sdkOnAuthResult = [](const std::string& s) { Instance().OnAuthResult(s); };
        bridge.sdkOnLoginFailed = [](const std::string& s) { Instance().OnLoginFailed(s); };
        bridge.sdkOnSwitchAccountResult = [](const std::string& s) {
            Instance().OnSwitchAccount(s);
        };
        bridge.sdkOnLogoutResult = [](const std::string& s) { Instance().OnLoginOut(s); };
        bridge.sdkOnUploadRoleInfoResult = [](const std::string& s) {
            Instance().OnUploadRoleInfoResult(s);
        };
        bridge.sdkOnExitAppSuccessful = [] { Instance().OnExitAppSuccessful(); };
    }
    Log("Init SDK Manager");
}

// A missing bridge is a usage error and throws, whereas a Java call that fails is reported by the
// bridge's result code.
std::int32_t ZanthManager::CallJava(const std::string& funcName,
                                    const std::vector<std::string>& args) {
    ZanthJavaBridge* bridge = m_javaBridge.Get();
    if (!bridge)
        throw std::logic_error("ZanthManager: Init has not created the Java bridge");
    return bridge->CallJavaMember(funcName, args);
}

// The callback is stored before the request so that the reply finds it. It replaces an earlier
// one, serves both success and failure, and stays installed after the reply.
void ZanthManager::InitSDK(ZanthDelegates::OnInitSDKCallback callback) {
    Log("InitSDK called");
    onInitSDK = std::move(callback);
    CallJava("doInitSDK");
}

void ZanthManager::setLoginCallback(ZanthDelegates::OnLoginResultCallback callback) {
    onLoginResult = std::move(callback);
}

void ZanthManager::setSwitchAccountCallback(ZanthDelegates::OnSwitchAccountCallback callback) {
    onSwitchAccount = std::move(callback);
}

void ZanthManager::setLogoutCallback(ZanthDelegates::OnLogoutCallback callback) {
    onLogout = std::move(callback);
}

void ZanthManager::DoLogin() {
    Log("DoLogin called");
    m_switchAccountFlag = false;
    CallJava("doLogin");
}

// The flag is raised before the request and stays up while the login callback runs, so that
// callback can use switchAccountFlag() to tell a login caused by a switch from an ordinary one.
// DoLogin lowers it.
void ZanthManager::DoSwitchAccount() {
    Log("DoSwitchAccount called");
    m_switchAccountFlag = true;
    CallJava("doSwitchAccount");
}

void ZanthManager::DoLogout() {
    CallJava("doLogout");
}

// Exceptions end here in the log, including the one CallJava throws before Init, so the caller is
// not interrupted by a failed upload.
void ZanthManager::DoUploadRoleInfo(SDKUploadRoleInfoCase whatCase, const SDKRoleInfo& roleInfo) {
    try {
        if (isDebugMode)
            Log("DoUploadRoleInfo called");
        const std::string json = ZanthJson::Serialize(roleInfo);
        if (isDebugMode)
            Log(json);
        // The case picks the Java method while the JSON is the same for each; a value outside
        // these three sends nothing.
        switch (whatCase) {
            case SDKUploadRoleInfoCase::WhenLogin:
                CallJava("uploadRoleInfoWhenLogin", {json});
                break;
            case SDKUploadRoleInfoCase::WhenUpdate:
                CallJava("uploadRoleInfoWhenUpdate", {json});
                break;
            case SDKUploadRoleInfoCase::WhenCreate:
                CallJava("uploadRoleInfoWhenCreate", {json});
                break;
        }
    } catch (const std::exception& e) {
        LogError("Call DoUploadRoleInfo going wrong : ", e.what());
    }
}

// Depends on the stored init reply. With haveExitConfirm at 1 the request goes to Java and
// OnExitAppSuccessful answers later; with another value, or before an init reply was stored, the
// callback runs before this method returns.
void ZanthManager::DoExitApp(ZanthDelegates::OnExitAppResult callback) {
    if (m_sdkInfo.haveExitConfirm != 1) {
        if (callback)
            callback(SDKExitResult::ShouldUseGameConfirmBox);
        return;
    }
    CallJava("doExit");
    onExitAppResult = std::move(callback);
}

bool ZanthManager::DoesChannelHasExitConfirmBox() const {
    return m_sdkInfo.haveExitConfirm == 1;
}

void ZanthManager::DoReportData(const std::string& eventName, const SDKParam& data) {
    if (eventName.empty()) {
        LogError("Call DoReportData going wrong: 'eventName' is null or empty!");
        return;
    }
    // The null test comes first, so the map is not touched through an empty pointer. Empty reports
    // are logged and dropped.
    if (!data || data->empty()) {
        LogError("Call DoReportData going wrong: 'data' is null or empty with event ", eventName);
        return;
    }
    try {
        // A JSON writer, so keys and values holding quotes or control characters stay valid.
        const std::string json = ZanthJson::ReportData(*data);
        if (isDebugMode)
            Log("Call DoReportData: ", eventName, json);
        CallJava("doReportData", {eventName, json});
    } catch (const std::exception& e) {
        LogError("Call DoReportData going wrong: ", e.what(), "with event ", eventName);
    }
}

// The Java method takes two strings, so an event without data passes an empty one.
void ZanthManager::onEventRegisterAccount() {
    BroadcastEventToJava("OnRegisterAccount", "");
}

void ZanthManager::BroadcastEventToJava(const std::string& evName, const std::string& evParam) {
    if (isDebugMode)
        Log("Broadcast event to java: EventName=", evName, "  EventParam=", evParam);
    CallJava("onVelmorEvent", {evName, evParam});
}

// Only logs: the bridge, callbacks and SDK info stay in place until Reset.
void ZanthManager::Shutdown() {
    Log("Quell SDK Shutdown");
}

// The raw text holds the appKey, so only a redacted copy is logged. A reply that does not parse
// leaves the stored SDK info unchanged and does not reach the callback.
void ZanthManager::OnInitSDKResult(const std::string& json) {
    if (isDebugMode)
        Log("OnInitSDKResult: ",
            ZanthJson::Redacted(json, "appKey").value_or("(not a JSON object)"));
    SDKInitInfo info;
    try {
        info = ZanthJson::ParseInitInfo(json);
    } catch (const std::exception& e) {
        LogError("Initialize sdk successfully but parse json failed : ", e.what());
        return;
    }
    // Stored before the callback runs, so code called from it already sees the new values, for
    // example in DoesChannelHasExitConfirmBox.
    m_sdkInfo = info;
    try {
        // Calls a copy, because the callback may itself call InitSDK and replace the stored
        // function while it is still running. The other handlers do the same.
        if (auto callback = onInitSDK)
            callback(info);
    } catch (const std::exception& e) {
        LogError("Initialize sdk successfully but parse json failed : ", e.what());
    }
}

// Reports through the same callback with a record that is otherwise at its defaults; the stored
// SDK info is not changed.
void ZanthManager::OnInitSDKFailed(const std::string& message) {
    SDKInitInfo info;
    info.result = SDKInitResult::InitFailed;
    info.message = "There was a exception when init sdk: " + message;
    if (auto callback = onInitSDK)
        callback(info);
}

void ZanthManager::OnAuthResult(const std::string& json) {
    if (isDebugMode)
        Log("OnAuthResult: ", ZanthJson::Redacted(json, "token").value_or("(not a JSON object)"));
    SDKLoginResult login;
    try {
        login = ZanthJson::ParseLoginResult(json);
    } catch (const std::exception& e) {
        LogError("Login successfully but parse json failed : ", e.what());
        return;
    }
    try {
        if (auto callback = onLoginResult)
            callback(login);
    } catch (const std::exception& e) {
        LogError("Login successfully but parse json failed : ", e.what());
    }
    // Cleared only after the callback, which may read it, and also when the callback threw.
    m_switchAccountFlag = false;
}

// Uses the login callback as well, so receivers tell failure from success by suc.
void ZanthManager::OnLoginFailed(const std::string& message) {
    SDKLoginResult login;
    login.suc = false;
    login.message = message;
    if (auto callback = onLoginResult)
        callback(login);
}

// The code arrives as decimal text. Text that is not a number throws before the callback is
// reached, and a number is cast without comparing it to the known enumerators.
void ZanthManager::OnSwitchAccount(const std::string& code) {
    const auto result = static_cast<SDKSwitchAccountResult>(ZanthJson::ParseDecimal(code));
    if (auto callback = onSwitchAccount)
        callback(result);
    m_switchAccountFlag = false;
}

void ZanthManager::OnLoginOut(const std::string& code) {
    const auto result = static_cast<SDKLogoutResult>(ZanthJson::ParseDecimal(code));
    if (auto callback = onLogout)
        callback(result);
}

// Expects the result and the case separated by a bar and ignores what follows a second bar:
// "2|1|x" gives result 2 and case 1. The outcome is only logged, with no callback.
void ZanthManager::OnUploadRoleInfoResult(const std::string& text) {
    if (isDebugMode)
        Log(text);
    const auto bar = text.find('|');
    if (bar == std::string::npos)
        throw std::invalid_argument("'" + text + "' is not a result and a case separated by '|'");
    const std::string_view rest = std::string_view(text).substr(bar + 1);
    const std::int32_t result = ZanthJson::ParseDecimal(std::string_view(text).substr(0, bar));
    // Without a second bar, find returns npos and substr then takes the whole rest.
    const auto whatCase =
        static_cast<SDKUploadRoleInfoCase>(ZanthJson::ParseDecimal(rest.substr(0, rest.find('|'))));
    const char* line = result == 0   ? "Upload role info successful when "
                       : result == 2 ? "Upload role info failed as sdk not initialized when "
                                     : "Upload role info go wrong when ";
    Log(line, EnumName(whatCase));
}

void ZanthManager::OnExitAppSuccessful() {
    if (auto callback = onExitAppResult)
        callback(SDKExitResult::Successful);
}

// The static members outlive the instance, so they are cleared one by one. Emptying the bridge
// reference is what makes the next Init create and subscribe a new bridge.
void ZanthManager::Reset() {
    _instance.reset();
    m_javaBridge = nullptr;
    m_strBuilder.clear();
    isDebugMode = true;
}

}  // namespace SDK::ZanthSDK
