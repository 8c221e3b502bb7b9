/*
 * Carries calls out to Java and replies back in. Outgoing calls go through Invoke, which first has
 * FindActivity cache the backend, the player class and the current activity, then turns an
 * exception into a result code. Incoming replies are methods bound by name in Register; those with
 * a hook pass through Run, which logs the name and calls the hook if one is set. The hooks must
 * therefore be filled in before the first reply is expected, as a reply without a hook is only
 * logged.
 */
#include "sdk/ZanthJavaBridge.h"

#include <exception>

#include "engine/scene/ComponentRegistry.h"
#include "sdk/ZanthManager.h"

namespace SDK::ZanthSDK {

using Engine::Android::JavaBridge;

// Works in stages and keeps what each stage found, so a later attempt resumes where the last one
// stopped. If the class was found but its activity field was still empty, the next call repeats
// only the field read.
bool ZanthJavaBridge::FindActivity() {
    if (m_javaObj)
        return true;
    try {
        // A class handle has meaning only to the backend that produced it, so a change of shared
        // backend drops the handle and forces a new class lookup.
        if (!backend_ || backend_ != JavaBridge::CurrentShared()) {
            backend_ = JavaBridge::CurrentShared();
            m_velmorPlayerJavaClass.reset();
        }
        if (!backend_)
            return false;
        if (!m_velmorPlayerJavaClass)
            m_velmorPlayerJavaClass = backend_->FindClass(Engine::Android::kPlayerClass);
        if (!m_velmorPlayerJavaClass)
            return false;
        m_javaObj = backend_->GetStaticObjectField(*m_velmorPlayerJavaClass,
                                                   Engine::Android::kCurrentActivityField);
    } catch (const std::exception& e) {
        ZanthManager::LogError("Find activity java class failed: ", e.what());
        return false;
    }
    // An empty activity field is not an exception, so it is reported by the return value alone and
    // can be tried again later.
    if (!m_javaObj)
        return false;
    ZanthManager::Log("Found activity java class! ");
    return true;
}

// Both kinds of call need the activity lookup to succeed, even the static one, which then uses
// only the class. The result says whether the call was made, not what the Java method did: 0 after
// a call without an exception, 1 without an activity, 2 when the call threw.
std::int32_t ZanthJavaBridge::Invoke(const std::string& funcName,
                                     const std::vector<std::string>& args, bool isStatic) {
    if (!FindActivity())
        return kActivityNotFound;
    try {
        if (isStatic)
            backend_->CallStaticVoidMethod(*m_velmorPlayerJavaClass, funcName, args);
        else
            backend_->CallVoidMethod(*m_javaObj, funcName, args);
    } catch (const std::exception& e) {
        ZanthManager::LogError("Call java class member function ", funcName, " failed: ", e.what());
        return kCallFailed;
    }
    return kCalled;
}

std::int32_t ZanthJavaBridge::CallJavaMember(const std::string& funcName,
                                             const std::vector<std::string>& args) {
    return Invoke(funcName, args, false);
}

std::int32_t ZanthJavaBridge::CallJavaStatic(const std::string& funcName,
                                             const std::vector<std::string>& args) {
    return Invoke(funcName, args, true);
}

namespace {

// Logs only the name and leaves the argument out, because replies such as the auth result can
// carry a token. The hook is tested first since calling an empty std::function throws.
void Run(const char* name, const ZanthJavaBridge::StringHook& hook, const std::string& arg) {
    ZanthManager::Log(name, " called");
    if (hook)
        hook(arg);
}

// Chosen by its shorter argument list, for events whose string holds nothing the hook needs.
void Run(const char* name, const ZanthJavaBridge::Hook& hook) {
    ZanthManager::Log(name, " called");
    if (hook)
        hook();
}

}  // namespace

void ZanthJavaBridge::SDK_onInitResult(const std::string& json) {
    Run("SDK_onInitResult", sdkOnInitSDKResult, json);
}

void ZanthJavaBridge::SDK_onInitFailed(const std::string& message) {
    Run("SDK_onInitFailed", sdkOnInitSDKFailed, message);
}

void ZanthJavaBridge::SDK_onAuthResult(const std::string& json) {
    Run("SDK_onAuthResult", sdkOnAuthResult, json);
}

void ZanthJavaBridge::SDK_onLoginFailed(const std::string& message) {
    Run("SDK_onLoginFailed", sdkOnLoginFailed, message);
}

void ZanthJavaBridge::SDK_onSwitchAccount(const std::string& code) {
    Run("SDK_onSwitchAccount", sdkOnSwitchAccountResult, code);
}

void ZanthJavaBridge::SDK_onLogout(const std::string& code) {
    Run("SDK_onLogout", sdkOnLogoutResult, code);
}

void ZanthJavaBridge::SDK_onUploadRoleInfoResult(const std::string& text) {
    Run("SDK_onUploadRoleInfoResult", sdkOnUploadRoleInfoResult, text);
}

// The string parameter stays, unnamed and unused, because every message is delivered with one
// string.
void ZanthJavaBridge::SDK_onExitSuccessful(const std::string&) {
    Run("SDK_onExitSuccessful", sdkOnExitAppSuccessful);
}

void ZanthJavaBridge::Acitvity_OnCreate(const std::string&) {
    Run("Acitvity_OnCreate", actOnCreate);
}

void ZanthJavaBridge::Acitvity_onDestroy(const std::string&) {
    Run("Acitvity_onDestroy", actOnDestroy);
}

void ZanthJavaBridge::printLog(const std::string& text) {
    ZanthManager::Log(text);
}

void ZanthJavaBridge::printError(const std::string& text) {
    ZanthManager::LogError(text);
}

// Lets go of the two handles before the backend they came from, so neither is held here without
// its backend.
void ZanthJavaBridge::OnDestroy() {
    m_javaObj.reset();
    m_velmorPlayerJavaClass.reset();
    backend_.reset();
}

// The quoted names are what incoming messages are matched by, so they must equal the names the
// Java side sends, including the spelling "Acitvity". Renaming a C++ method is harmless as long as
// its string stays the same.
void ZanthJavaBridge::Register() {
    Engine::ComponentRegistry::Register<ZanthJavaBridge>("SDK.ZanthSDK.ZanthJavaBridge")
        .Message("SDK_onInitResult", &ZanthJavaBridge::SDK_onInitResult)
        .Message("SDK_onInitFailed", &ZanthJavaBridge::SDK_onInitFailed)
        .Message("SDK_onAuthResult", &ZanthJavaBridge::SDK_onAuthResult)
        .Message("SDK_onLoginFailed", &ZanthJavaBridge::SDK_onLoginFailed)
        .Message("SDK_onSwitchAccount", &ZanthJavaBridge::SDK_onSwitchAccount)
        .Message("SDK_onLogout", &ZanthJavaBridge::SDK_onLogout)
        .Message("SDK_onUploadRoleInfoResult", &ZanthJavaBridge::SDK_onUploadRoleInfoResult)
        .Message("SDK_onExitSuccessful", &ZanthJavaBridge::SDK_onExitSuccessful)
        .Message("Acitvity_OnCreate", &ZanthJavaBridge::Acitvity_OnCreate)
        .Message("Acitvity_onDestroy", &ZanthJavaBridge::Acitvity_onDestroy)
        .Message("printLog", &ZanthJavaBridge::printLog)
        .Message("printError", &ZanthJavaBridge::printError);
}

}  // namespace SDK::ZanthSDK
