/*
 * Drives the scene from the frame loop: the constructor hooks World's steps to the phases, and
 * Shutdown tears the scene down once, from the destructor at the latest.
 */
#include "engine/scene/Runtime.h"

#include "engine/core/Application.h"
#include "engine/core/StateReset.h"
#include "engine/scene/World.h"

namespace Engine {

Runtime::Runtime(std::unique_ptr<Clock> clock) : loop_(std::move(clock)) {
    loop_.On(FramePhase::Start, [] { World::RunStart(); });
    loop_.On(FramePhase::FixedUpdate, [] { World::RunFixedUpdate(); });
    loop_.On(FramePhase::Update, [] { World::RunUpdate(); });
    loop_.On(FramePhase::Routines, [] { World::RunRoutines(); });
    loop_.On(FramePhase::LateUpdate, [] { World::RunLateUpdate(); });
    // Late in the phase, so that other end-of-frame work may still destroy objects.
    loop_.On(
        FramePhase::EndOfFrame, [] { World::RunEndOfFrame(); }, 1000);
    pauseListener_ =
        Application::AddPauseListener([](bool paused) { World::SendApplicationPause(paused); });
}

Runtime::~Runtime() {
    if (!shutDown_)
        Shutdown();
}

void Runtime::Shutdown() {
    if (shutDown_)
        return;
    // Set before the callbacks below, so a quit listener that calls Shutdown again returns at
    // once.
    shutDown_ = true;
    Application::RemoveListener(pauseListener_);
    Application::NotifyQuit();
    World::SendApplicationQuit();
    World::DestroyAll();
    // No frame follows, so the end-of-frame step is run by hand after DestroyAll.
    World::RunEndOfFrame();
    StateReset::ResetAll();
}

}  // namespace Engine
