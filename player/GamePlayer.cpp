/*
 * Carries one run from the player options to an exit code. Run either writes the Lua annotations
 * and stops, or sets the paths and platform, loads the settings and input script, builds the
 * runtime, loads the boot scene and runs frames. Each step relies on those before it, so the order
 * matters. A setup failure that is caught is logged and gives code 2, and once the runtime exists
 * it is also shut down. The outcome is kept in summary_ as well as returned.
 */
#include "player/GamePlayer.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "engine/android/PublisherSdkSubstitute.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/Files.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/lua/AnnotationWriter.h"
#include "engine/lua/ClassRegistry.h"
#include "engine/scene/PointerEvents.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/lua_scene.h"
#include "player/InputScript.h"
#include "player/PlayerComponents.h"

namespace Nexil::Player {

using Engine::Log;

namespace {

// The match is exact and case-sensitive; any other name, such as "Android" or an empty string,
// gives LinuxPlayer without an error.
Engine::RuntimePlatform PlatformFromName(const std::string& name) {
    if (name == "android")
        return Engine::RuntimePlatform::Android;
    if (name == "ios")
        return Engine::RuntimePlatform::IPhonePlayer;
    if (name == "editor")
        return Engine::RuntimePlatform::LinuxEditor;
    return Engine::RuntimePlatform::LinuxPlayer;
}

// A click on every click handler of the active object with that name.
bool ClickObject(const std::string& name) {
    // False means that no object was found, which makes InputScript::RunActions log an error. An
    // object without a click handler still returns true, although nothing was called.
    Engine::SceneObject* target = Engine::SceneObject::Find(name);
    if (!target) {
        return false;
    }
    Engine::PointerEventData data;
    for (Engine::Component* component : target->GetComponents()) {
        if (auto* handler = dynamic_cast<Engine::IPointerClickHandler*>(component)) {
            handler->OnPointerClick(data);
        }
    }
    return true;
}

}  // namespace

GamePlayer::GamePlayer(PlayerOptions options) : options_(std::move(options)) {}

// Run calls this before loading settings and before the runtime exists. Without a safe area
// option, Screen keeps the one it has at that point.
void GamePlayer::ApplyPlatform() const {
    Engine::Screen::SetResolution(options_.screenWidth, options_.screenHeight);
    Engine::Screen::dpi = options_.dpi;
    Engine::Screen::orientation = options_.orientation;
    if (options_.safeArea) {
        Engine::Screen::safeArea = *options_.safeArea;
    }
    Engine::Application::SetPlatform(PlatformFromName(options_.platform));
    // The game sees a whole number here, while the clock in Run is given options_.fps without this
    // cast.
    Engine::Application::targetFrameRate = static_cast<int>(options_.fps);
    Engine::Log::SetLevel(options_.logLevel);
}

// Needs no runtime or scene: registering the engine classes fills the global registry, and the
// writer turns that into text. Classes registered elsewhere appear only if that happened before
// this call.
int GamePlayer::WriteAnnotations() {
    try {
        Engine::RegisterEngineLuaClasses();
        const std::string text =
            Engine::Lua::AnnotationWriter(Engine::Lua::ClassRegistry::Global()).Write();
        Engine::Files::WriteAtomic(options_.writeAnnotations, text);
    } catch (const std::exception& e) {
        Log::Error(fmt::format("nexil-player: cannot write the annotations: {}", e.what()));
        // Assigning inside the return keeps summary() and the returned code equal.
        return summary_.exitCode = 2;
    }
    Log::Info(fmt::format("nexil-player: wrote the Lua annotations to '{}' ({} classes)",
                          options_.writeAnnotations, Engine::Lua::ClassRegistry::Global().Count()));
    return summary_.exitCode = 0;
}

int GamePlayer::Run() {
    namespace fs = std::filesystem;
    // Tested before the folder check, so annotations can be written without a valid game folder.
    if (!options_.writeAnnotations.empty()) {
        return WriteAnnotations();
    }
    const fs::path app = fs::path(options_.gameFolder) / "app";
    if (!fs::is_directory(app)) {
        Log::Error(fmt::format("nexil-player: '{}' is not a game folder (no app/ folder inside)",
                               options_.gameFolder));
        return summary_.exitCode = 2;
    }
    Engine::Application::SetAppPath(app.string());
    Engine::Application::SetPersistentDataPath(options_.persistentFolder);
    ApplyPlatform();

    // Declared before runtime and so destroyed after it. The loop callbacks below capture this
    // variable by reference, so it has to outlive the loop that holds them.
    std::unique_ptr<InputScript> input;
    std::string bootScene;
    try {
        Engine::Settings::Load();
        // With game folder "demo" and no setting this gives demo/app/boot.scene.json. An absolute
        // path in the setting would replace the app folder, as path's / operator does.
        bootScene = (app / Engine::Settings::GetString("bootScene", "boot.scene.json")).string();
        if (!options_.inputScript.empty()) {
            input = std::make_unique<InputScript>(InputScript::Load(options_.inputScript));
        }
    } catch (const std::exception& e) {
        Log::Error(fmt::format("nexil-player: {}", e.what()));
        return summary_.exitCode = 2;
    }

    std::unique_ptr<Engine::Clock> clock;
    if (options_.realTime) {
        clock = std::make_unique<Engine::RealClock>(options_.fps);
    } else {
        clock = std::make_unique<Engine::SimulatedClock>(options_.fps);
    }
    Engine::Runtime runtime(std::move(clock));
    // Has to come before LoadScene, since the boot scene may name these components.
    RegisterPlayerComponents();
    // Content completions (downloads, loads, instances) reach the game once per frame.
    Engine::Content::ContentSystem::Attach(runtime.loop());

    // The publisher SDK played on the desktop, when the app names a substitute file.
    std::shared_ptr<Engine::Android::PublisherSdkSubstitute> sdk;
    // An empty setting means no substitute. The pointer lives at function scope, so the substitute
    // is held through the frame loop and Shutdown.
    if (const std::string file = Engine::Settings::GetString("sdk.substitute"); !file.empty()) {
        try {
            sdk = Engine::Android::PublisherSdkSubstitute::FromFile((app / file).string());
            sdk->Install();
        } catch (const std::exception& e) {
            Log::Error(
                fmt::format("nexil-player: cannot install the SDK substitute: {}", e.what()));
            runtime.Shutdown();
            return summary_.exitCode = 2;
        }
    }

    try {
        Engine::SceneManager::LoadScene(bootScene);
    } catch (const std::exception& e) {
        Log::Error(fmt::format("nexil-player: cannot load the boot scene: {}", e.what()));
        runtime.Shutdown();
        return summary_.exitCode = 2;
    }
    Log::Info(fmt::format("nexil-player: running '{}' ({}x{}, {} fps {})", options_.gameFolder,
                          options_.screenWidth, options_.screenHeight, options_.fps,
                          options_.realTime ? "real time" : "simulated"));

    // Device input is fed one frame ahead: frame 1 before the loop starts, then frame N + 1 at the
    // end of frame N. Actions run in the Input phase of their own frame. A keydown for frame 5 is
    // therefore fed at the end of frame 4, and a click for frame 5 runs during frame 5.
    if (input) {
        input->FeedInput(1);
        runtime.loop().On(Engine::FramePhase::Input,
                          [&input] { input->RunActions(Engine::Time::frameCount, ClickObject); });
        runtime.loop().On(Engine::FramePhase::EndOfFrame,
                          [&input] { input->FeedInput(Engine::Time::frameCount + 1); });
    }

    // Blocks until the game quits or the frame limit is reached. The time and quit state are read
    // before Shutdown.
    summary_.frames = runtime.Run(options_.frameLimit);
    summary_.simulatedSeconds = Engine::Time::unscaledTime;
    summary_.quitByGame = Engine::Application::QuitRequested();
    // The application's exit code counts only after a quit; reaching the frame limit gives 0.
    summary_.exitCode = summary_.quitByGame ? Engine::Application::ExitCode() : 0;
    // Saved only on this path; the early returns above leave without saving.
    Engine::KeyValueStore::Save();
    Log::Info(fmt::format("nexil-player: {} after {} frames ({:.2f} s), exit code {}",
                          summary_.quitByGame ? "the game quit" : "frame limit reached",
                          summary_.frames, summary_.simulatedSeconds, summary_.exitCode));
    runtime.Shutdown();
    return summary_.exitCode;
}

}  // namespace Nexil::Player
