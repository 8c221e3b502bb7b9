#pragma once
// The component on the scene object "ZanthQuellJavaBridge": it makes the Java calls on the
// current activity of the engine's player class, and receives the publisher SDK's replies,
// which the Java side sends to this object by name (one string each) and which therefore
// arrive on the main thread. Each reply runs its hook, when one is set.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/android/JavaBridge.h"
#include "engine/scene/Component.h"

namespace SDK::ZanthSDK {

class ZanthJavaBridge final : public Engine::Component {
  public:
    static constexpr const char* kObjectName = "ZanthQuellJavaBridge";

    // Results of CallJavaMember.
    static constexpr std::int32_t kCalled = 0;
    static constexpr std::int32_t kActivityNotFound = 1;
    static constexpr std::int32_t kCallFailed = 2;

    using StringHook = std::function<void(const std::string&)>;
    using Hook = std::function<void()>;

    StringHook sdkOnInitSDKResult;
    StringHook sdkOnInitSDKFailed;
    StringHook sdkOnAuthResult;
    StringHook sdkOnLoginFailed;
    StringHook sdkOnSwitchAccountResult;
    StringHook sdkOnLogoutResult;
    StringHook sdkOnUploadRoleInfoResult;
    Hook sdkOnExitAppSuccessful;
    Hook actOnCreate;
    Hook actOnDestroy;

    // Calls a void method of the current activity with string arguments: 0 when the call was
    // made, 1 when the activity could not be found (looked up again next time), 2 when the
    // Java call failed. Failures are logged.
    std::int32_t CallJavaMember(const std::string& funcName, const std::vector<std::string>& args);
    // The same for a static method of the player class.
    std::int32_t CallJavaStatic(const std::string& funcName, const std::vector<std::string>& args);

    // Replies from the Java side.
    void SDK_onInitResult(const std::string& json);
    void SDK_onInitFailed(const std::string& message);
    void SDK_onAuthResult(const std::string& json);
    void SDK_onLoginFailed(const std::string& message);
    void SDK_onSwitchAccount(const std::string& code);
    void SDK_onLogout(const std::string& code);
    void SDK_onUploadRoleInfoResult(const std::string& text);
    void SDK_onExitSuccessful(const std::string& ignored);
    void Acitvity_OnCreate(const std::string& ignored);
    void Acitvity_onDestroy(const std::string& ignored);
    void printLog(const std::string& text);
    void printError(const std::string& text);

    // Releases both Java handles.
    void OnDestroy() override;

    // Registers the component type with its reply methods (idempotent; the registry is
    // emptied by every state reset).
    static void Register();

  private:
    // Looks the player class and its current activity up when not cached; false when absent.
    bool FindActivity();
    std::int32_t Invoke(const std::string& funcName, const std::vector<std::string>& args,
                        bool isStatic);

    // The backend the handles came from: they are only meaningful to it.
    std::shared_ptr<Engine::Android::JavaBridge> backend_;
    std::unique_ptr<Engine::Android::JavaRef> m_velmorPlayerJavaClass;
    std::unique_ptr<Engine::Android::JavaRef> m_javaObj;
};

}  // namespace SDK::ZanthSDK
