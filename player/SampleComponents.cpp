/*
 * Components that report what the engine does through the log, plus one that ends the run and one
 * that rotates its node. They act from the engine's lifecycle and click callbacks, and hold no
 * shared state. RegisterSampleComponents has to run before a scene can refer to them by name.
 */
#include "player/SampleComponents.h"

#include <fmt/format.h>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"

namespace Nexil::Player {

using Engine::Log;

void LifecycleLogger::Write(const std::string& moment) const {
    Log::Info(fmt::format("{}: {}", label, moment));
}
void LifecycleLogger::Awake() {
    Write("Awake");
}
void LifecycleLogger::OnEnable() {
    Write("OnEnable");
}
void LifecycleLogger::Start() {
    Write("Start");
}
void LifecycleLogger::Update() {
    if (everyFrame) {
        Write(fmt::format("Update {}", Engine::Time::frameCount));
    }
}
void LifecycleLogger::OnDisable() {
    Write("OnDisable");
}
void LifecycleLogger::OnDestroy() {
    Write("OnDestroy");
}
void LifecycleLogger::OnApplicationPause(bool paused) {
    Write(paused ? "OnApplicationPause true" : "OnApplicationPause false");
}
void LifecycleLogger::OnApplicationQuit() {
    Write("OnApplicationQuit");
}

// Counting starts from zero here, so the first Update after it is frame 1.
void QuitTimer::Start() {
    elapsedFrames_ = 0;
    elapsedSeconds_ = 0.0f;
}

// A limit of zero or less is switched off, and with both off the timer never quits. With frames =
// 3 and seconds = 0, the third Update requests the quit.
void QuitTimer::Update() {
    ++elapsedFrames_;
    elapsedSeconds_ += Engine::Time::deltaTime;
    const bool byFrames = frames > 0 && elapsedFrames_ >= frames;
    const bool bySeconds = seconds > 0.0f && elapsedSeconds_ >= seconds;
    // Once a quit is pending, later updates neither log again nor replace its exit code with this
    // one.
    if ((byFrames || bySeconds) && !Engine::Application::QuitRequested()) {
        Log::Info(fmt::format("QuitTimer: quitting after {} frames ({:.2f} s)", elapsedFrames_,
                              elapsedSeconds_));
        Engine::Application::Quit(exitCode);
    }
}

void Spinner::Update() {
    // Scaling by the frame time makes the speed independent of the frame rate: 90 degrees per
    // second at 60 fps is 1.5 degrees a frame.
    node().Rotate(degreesPerSecond * Engine::Time::deltaTime);
}

void InputLogger::Update() {
    using Engine::Input;
    using Engine::KeyCode;
    // Polls each code from 1 through Mouse2, mouse buttons included; codes above Mouse2 are not
    // reported.
    for (int code = 1; code <= static_cast<int>(KeyCode::Mouse2); ++code) {
        const auto key = static_cast<KeyCode>(code);
        if (Input::GetKeyDown(key)) {
            Log::Info(fmt::format("InputLogger: key {} down", Engine::KeyCodeName(key)));
        }
    }
    for (const auto& touch : Input::touches()) {
        // Other phases are skipped, so a long drag logs two lines instead of one per frame.
        if (touch.phase == Engine::TouchPhase::Began || touch.phase == Engine::TouchPhase::Ended) {
            Log::Info(fmt::format("InputLogger: touch {} {} at ({}, {})", touch.fingerId,
                                  touch.phase == Engine::TouchPhase::Began ? "began" : "ended",
                                  touch.position.x, touch.position.y));
        }
    }
}

void InputLogger::OnPointerClick(const Engine::PointerEventData&) {
    Log::Info(fmt::format("InputLogger: '{}' clicked", sceneObject().name()));
}

// The strings are the names under which types and fields are registered, separate from the C++
// identifiers, so renaming a member in C++ need not change them.
void RegisterSampleComponents() {
    using Engine::ComponentRegistry;
    ComponentRegistry::Register<LifecycleLogger>("LifecycleLogger")
        .Field("label", &LifecycleLogger::label)
        .Field("everyFrame", &LifecycleLogger::everyFrame);
    ComponentRegistry::Register<QuitTimer>("QuitTimer")
        .Field("frames", &QuitTimer::frames)
        .Field("seconds", &QuitTimer::seconds)
        .Field("exitCode", &QuitTimer::exitCode);
    ComponentRegistry::Register<Spinner>("Spinner").Field("degreesPerSecond",
                                                          &Spinner::degreesPerSecond);
    ComponentRegistry::Register<InputLogger>("InputLogger");
}

}  // namespace Nexil::Player
