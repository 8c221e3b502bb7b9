// Script surface of engine/core. The core classes are class-wide state, so everything here is
// a static member; values the frame loop owns (frame times, the screen size) are read-only.

#include "engine/lua/lua_core.h"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/lua/Class.h"
#include "engine/lua/MathTypes.h"

namespace Engine {

namespace {

// Scripts may write fixedDeltaTime and timeScale, the two entries registered through StaticField.
// The other eight go through ReadOnlyStaticField, so a script cannot overwrite what the frame loop
// computes.
void RegisterTime() {
    Lua::Class<Time>("Engine.Time")
        .ReadOnlyStaticField("deltaTime", &Time::deltaTime)
        .ReadOnlyStaticField("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticField("fixedDeltaTime", &Time::fixedDeltaTime)
        .StaticField("timeScale", &Time::timeScale)
        .ReadOnlyStaticField("time", &Time::time)
        .ReadOnlyStaticField("unscaledTime", &Time::unscaledTime)
        .ReadOnlyStaticField("fixedTime", &Time::fixedTime)
        .ReadOnlyStaticField("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .ReadOnlyStaticField("frameCount", &Time::frameCount)
        .ReadOnlyStaticField("inFixedStep", &Time::inFixedStep);
}

// Scripts name keys by KeyCode value or by name ("Escape", "a"); an unknown name is an error
// rather than a key that is never down.
KeyCode KeyNamed(std::string_view name) {
    // Tests whether a key was found and not its value, so a key whose code is zero is still
    // returned instead of being taken for unknown.
    if (auto key = KeyCodeFromName(name)) {
        return *key;
    }
    // The string forms of GetKey, GetKeyDown and GetKeyUp all pass through here, so a misspelt
    // name throws before Input is asked.
    throw std::invalid_argument(fmt::format("unknown key name \"{}\"", name));
}

// Covers the codes 0 to 511. A key with a code of 512 or more would get no entry in the script
// enum until the loop bound is raised.
void RegisterKeyCode() {
    Lua::Enum<KeyCode> keys("Engine.KeyCode");
    // The core keeps its name table private; every name it knows round-trips.
    for (int code = 0; code < 512; ++code) {
        const auto key = static_cast<KeyCode>(code);
        const std::string name = KeyCodeName(key);
        // Keeps a code only if its name leads back to the same code. A code without a known name
        // fails here, since an empty result equals no key, and of two codes that share a name only
        // the one the lookup returns is added.
        if (KeyCodeFromName(name) == key) {
            keys.Value(name, key);
        }
    }
}

// The key codes and touch phases are registered ahead of the classes that use them: Touch has a
// phase field, and the key queries of Input take a KeyCode.
void RegisterInput() {
    RegisterKeyCode();
    Lua::Enum<TouchPhase>("Engine.TouchPhase")
        .Value("Began", TouchPhase::Began)
        .Value("Moved", TouchPhase::Moved)
        .Value("Stationary", TouchPhase::Stationary)
        .Value("Ended", TouchPhase::Ended)
        .Value("Canceled", TouchPhase::Canceled);
    // By value means that the touch is copied into its userdata, like the math types, so a script
    // that edits a field changes its own copy and not the input state.
    Lua::Class<Touch>("Engine.Touch")
        .ByValue()
        .Constructor<>()
        .Field("fingerId", &Touch::fingerId)
        .Field("position", &Touch::position)
        .Field("deltaPosition", &Touch::deltaPosition)
        .Field("phase", &Touch::phase)
        .Field("tapCount", &Touch::tapCount);
    // Each key query is registered twice under one name, and the type of the argument picks the
    // form. The string form converts its name with KeyNamed first, so GetKey("a") and GetKey with
    // the matching KeyCode end in the same Input call.
    Lua::Class<Input>("Engine.Input")
        .StaticMethod("GetKey", [](KeyCode key) { return Input::GetKey(key); }, {"key"})
        .StaticMethod("GetKey", [](std::string_view name) { return Input::GetKey(KeyNamed(name)); },
                      {"name"})
        .StaticMethod("GetKeyDown", [](KeyCode key) { return Input::GetKeyDown(key); }, {"key"})
        .StaticMethod("GetKeyDown",
                      [](std::string_view name) { return Input::GetKeyDown(KeyNamed(name)); },
                      {"name"})
        .StaticMethod("GetKeyUp", [](KeyCode key) { return Input::GetKeyUp(key); }, {"key"})
        .StaticMethod("GetKeyUp",
                      [](std::string_view name) { return Input::GetKeyUp(KeyNamed(name)); },
                      {"name"})
        .StaticProperty("anyKey", [] { return Input::anyKey(); })
        .StaticProperty("anyKeyDown", [] { return Input::anyKeyDown(); })
        .StaticProperty("touchCount", [] { return Input::touchCount(); })
        .StaticMethod("GetTouch", [](int index) { return Input::GetTouch(index); }, {"index"})
        .StaticProperty("touches", [] { return Input::touches(); })
        .StaticMethod("GetMouseButton", [](int button) { return Input::GetMouseButton(button); },
                      {"button"})
        .StaticMethod("GetMouseButtonDown",
                      [](int button) { return Input::GetMouseButtonDown(button); }, {"button"})
        .StaticMethod("GetMouseButtonUp",
                      [](int button) { return Input::GetMouseButtonUp(button); }, {"button"})
        .StaticProperty("mousePosition", [] { return Input::mousePosition(); });
}

// Only orientation and sleepTimeout are writable from scripts.
void RegisterScreen() {
    Lua::Enum<ScreenOrientation>("Engine.ScreenOrientation")
        .Value("Unknown", ScreenOrientation::Unknown)
        .Value("Portrait", ScreenOrientation::Portrait)
        .Value("PortraitUpsideDown", ScreenOrientation::PortraitUpsideDown)
        .Value("LandscapeLeft", ScreenOrientation::LandscapeLeft)
        .Value("LandscapeRight", ScreenOrientation::LandscapeRight)
        .Value("AutoRotation", ScreenOrientation::AutoRotation);
    // The two values are read through getters on a class instead of being registered as a Lua
    // enum.
    Lua::Class<SleepTimeout>("Engine.SleepTimeout")
        .StaticProperty("NeverSleep", [] { return SleepTimeout::NeverSleep; })
        .StaticProperty("SystemSetting", [] { return SleepTimeout::SystemSetting; });
    // The size comes from the host (the player's options); a game may turn the screen.
    Lua::Class<Screen>("Engine.Screen")
        .ReadOnlyStaticField("width", &Screen::width)
        .ReadOnlyStaticField("height", &Screen::height)
        .ReadOnlyStaticField("dpi", &Screen::dpi)
        .StaticField("orientation", &Screen::orientation)
        .ReadOnlyStaticField("safeArea", &Screen::safeArea)
        .StaticField("sleepTimeout", &Screen::sleepTimeout);
}

// The number of arguments picks the getter: GetInt("lives") leaves the result for a missing key to
// the store, while GetInt("lives", 3) passes 3 along as the fallback.
void RegisterKeyValueStore() {
    using Store = KeyValueStore;
    // Each getter lambda fixes one argument count, which gives the two forms under one name
    // distinct signatures. The setters and the remaining calls need a single signature and are
    // bound directly by address.
    Lua::Class<Store>("Engine.KeyValueStore")
        .StaticMethod("GetInt", [](const std::string& key) { return Store::GetInt(key); }, {"key"})
        .StaticMethod(
            "GetInt",
            [](const std::string& key, int fallback) { return Store::GetInt(key, fallback); },
            {"key", "defaultValue"})
        .StaticMethod("GetFloat", [](const std::string& key) { return Store::GetFloat(key); },
                      {"key"})
        .StaticMethod(
            "GetFloat",
            [](const std::string& key, float fallback) { return Store::GetFloat(key, fallback); },
            {"key", "defaultValue"})
        .StaticMethod("GetString", [](const std::string& key) { return Store::GetString(key); },
                      {"key"})
        .StaticMethod("GetString",
                      [](const std::string& key, const std::string& fallback) {
                          return Store::GetString(key, fallback);
                      },
                      {"key", "defaultValue"})
        .StaticMethod<&Store::SetInt>("SetInt", {"key", "value"})
        .StaticMethod<&Store::SetFloat>("SetFloat", {"key", "value"})
        .StaticMethod<&Store::SetString>("SetString", {"key", "value"})
        .StaticMethod<&Store::HasKey>("HasKey", {"key"})
        .StaticMethod<&Store::DeleteKey>("DeleteKey", {"key"})
        .StaticMethod<&Store::DeleteAll>("DeleteAll")
        .StaticMethod<&Store::Save>("Save");
}

void RegisterApplication() {
    // Names and enumerators are paired by hand here, as in the other enums apart from KeyCode, so
    // a platform added to the C++ enum has no script name until it gets its own line.
    Lua::Enum<RuntimePlatform>("Engine.RuntimePlatform")
        .Value("OSXEditor", RuntimePlatform::OSXEditor)
        .Value("OSXPlayer", RuntimePlatform::OSXPlayer)
        .Value("WindowsPlayer", RuntimePlatform::WindowsPlayer)
        .Value("WindowsEditor", RuntimePlatform::WindowsEditor)
        .Value("IPhonePlayer", RuntimePlatform::IPhonePlayer)
        .Value("Android", RuntimePlatform::Android)
        .Value("LinuxPlayer", RuntimePlatform::LinuxPlayer)
        .Value("LinuxEditor", RuntimePlatform::LinuxEditor);
    // Quit without an argument calls the C++ function without one, so the exit code is then left
    // to Application. The persistentDataPath getter spells out a reference return type because a
    // lambda with a deduced type would return a copy of the string. Of the values here only
    // targetFrameRate can be assigned.
    Lua::Class<Application>("Engine.Application")
        .StaticMethod("Quit", [] { Application::Quit(); })
        .StaticMethod("Quit", [](int exitCode) { Application::Quit(exitCode); }, {"exitCode"})
        .StaticMethod<&Application::OpenURL>("OpenURL", {"url"})
        .StaticProperty("platform", [] { return Application::platform(); })
        .StaticProperty("isEditor", [] { return Application::isEditor(); })
        .StaticProperty("isMobilePlatform", [] { return Application::isMobilePlatform(); })
        .StaticProperty("isPaused", [] { return Application::IsPaused(); })
        .StaticProperty("persistentDataPath",
                        []() -> const std::string& { return Application::persistentDataPath(); })
        .StaticField("targetFrameRate", &Application::targetFrameRate);
}

// Info, Warning and Error fix the severity by the function they call, while Write takes it from
// the script as an Engine.LogType value.
void RegisterLog() {
    Lua::Enum<LogType>("Engine.LogType")
        .Value("Error", LogType::Error)
        .Value("Assert", LogType::Assert)
        .Value("Warning", LogType::Warning)
        .Value("Log", LogType::Log)
        .Value("Exception", LogType::Exception);
    // The lambdas pass the message on as a string view, so this layer makes no std::string copy of
    // it.
    Lua::Class<Log>("Engine.Log")
        .StaticMethod("Info", [](std::string_view message) { Log::Info(message); }, {"message"})
        .StaticMethod("Warning", [](std::string_view message) { Log::Warning(message); },
                      {"message"})
        .StaticMethod("Error", [](std::string_view message) { Log::Error(message); }, {"message"})
        .StaticMethod("Write",
                      [](LogType type, std::string_view message) { Log::Write(type, message); },
                      {"type", "message"});
}

}  // namespace

// The flag is shared by the whole process, not kept per VM. A second thread that arrives during
// the first call waits until the registration is done. If a step throws, the flag stays unset and
// the next call runs the list again from the top.
void RegisterLuaCore() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Goes ahead of the core classes. It has a once flag of its own, so it does no work here
        // if another caller has already run it.
        Lua::RegisterMathTypes();
        RegisterTime();
        RegisterInput();
        RegisterScreen();
        RegisterKeyValueStore();
        RegisterApplication();
        RegisterLog();
    });
}

}  // namespace Engine
