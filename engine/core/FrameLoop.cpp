/*
 * Drives the program frame by frame, running registered handlers phase by phase and advancing the
 * shared Time values between them. On files a handler under its phase, RunPhase calls that phase's
 * handlers, and RunFrame strings the phases together with input, clock and dispatcher work. Run
 * repeats RunFrame until a quit or the frame limit. The Time fields are static state that handlers
 * read, so they must be set before the phase that uses them.
 */
#include "engine/core/FrameLoop.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Time.h"

namespace Engine {

namespace {

const char* PhaseName(FramePhase phase) {
    switch (phase) {
        case FramePhase::Input:
            return "Input";
        case FramePhase::Start:
            return "Start";
        case FramePhase::FixedUpdate:
            return "FixedUpdate";
        case FramePhase::Update:
            return "Update";
        case FramePhase::Routines:
            return "Routines";
        case FramePhase::Dispatcher:
            return "Dispatcher";
        case FramePhase::LateUpdate:
            return "LateUpdate";
        case FramePhase::Gui:
            return "Gui";
        case FramePhase::EndOfFrame:
            return "EndOfFrame";
        case FramePhase::Count:
            break;
    }
    return "?";
}

// Tolerance for fixed-step catch-up, so that equal sums of rounded float steps still meet.
constexpr double kFixedEpsilon = 1e-6;

}  // namespace

// A null clock is replaced here and in SetClock, so clock_ can be dereferenced without a check.
FrameLoop::FrameLoop(std::unique_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<SimulatedClock>(60.0)) {}

FrameLoop::~FrameLoop() = default;

FrameLoop::HandlerId FrameLoop::On(FramePhase phase, Handler handler, int order) {
    auto& list = phases_[static_cast<int>(phase)];
    const HandlerId id = nextId_++;
    auto entry = std::make_shared<Entry>(Entry{id, order, std::move(handler)});
    // After every entry of the same or lower order: ascending order, then insertion order.
    auto at = std::upper_bound(list.begin(), list.end(), order,
                               [](int o, const std::shared_ptr<Entry>& e) { return o < e->order; });
    list.insert(at, std::move(entry));
    return id;
}

void FrameLoop::Remove(HandlerId id) {
    for (auto& list : phases_) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            // Ids are handed out once and never reused by this loop, so the search stops at the
            // first match; an unknown id changes nothing.
            if ((*it)->id == id) {
                (*it)->removed = true;  // a running snapshot skips it
                list.erase(it);
                return;
            }
        }
    }
}

void FrameLoop::SetClock(std::unique_ptr<Clock> clock) {
    clock_ = clock ? std::move(clock) : std::make_unique<SimulatedClock>(60.0);
}

void FrameLoop::RunPhase(FramePhase phase) {
    auto& list = phases_[static_cast<int>(phase)];
    if (list.empty())
        return;
    // The copied pointers also keep an entry alive while its own handler removes it, so the
    // running function is not destroyed under itself.
    const std::vector<std::shared_ptr<Entry>> snapshot = list;
    for (const auto& entry : snapshot) {
        if (entry->removed || !entry->handler)
            continue;
        try {
            entry->handler();
        } catch (const std::exception& e) {
            Log::Exception(
                fmt::format("FrameLoop: a {} handler threw: {}", PhaseName(phase), e.what()));
        } catch (...) {
            Log::Exception(fmt::format("FrameLoop: a {} handler threw an unknown exception",
                                       PhaseName(phase)));
        }
    }
}

void FrameLoop::AdvanceTime() {
    const double frame = clock_->NextFrame();
    Time::unscaledDeltaTime = static_cast<float>(frame);
    // With a frame of 0.5 s, a maximum of 1/3 s and timeScale 2, deltaTime becomes about 0.667
    // while unscaledDeltaTime stays 0.5. The cap applies before scaling.
    Time::deltaTime = static_cast<float>(std::min(frame, static_cast<double>(maximumDeltaTime))) *
                      Time::timeScale;
    Time::unscaledTime += frame;
    Time::time += Time::deltaTime;
    Time::realtimeSinceStartup = clock_->Now();
}

void FrameLoop::RunFrame() {
    MainThreadDispatcher::BindMainThread();
    ++Time::frameCount;
    Time::PublishFrameCount();

    // Input is drained before AdvanceTime, where the clock may sleep, so events fed during that
    // sleep wait for the next frame.
    Input::BeginFrame();
    RunPhase(FramePhase::Input);

    AdvanceTime();

    RunPhase(FramePhase::Start);

    // Fixed steps overwrite Time::deltaTime, so the frame's value is kept to be restored after
    // each step.
    const float frameDelta = Time::deltaTime;
    bool first = true;
    // From zero, with a time of 0.05 and a step of 0.02, steps run at 0.02 and 0.04. The remaining
    // 0.01 stays as the gap between the two times and counts towards the next frame. A step length
    // of zero or less would never catch up, so it skips the loop.
    while (Time::fixedDeltaTime > 0.0f &&
           Time::fixedTime + Time::fixedDeltaTime <= Time::time + kFixedEpsilon) {
        if (!first)
            RunPhase(FramePhase::Start);
        first = false;
        Time::fixedTime += Time::fixedDeltaTime;
        Time::inFixedStep = true;
        Time::deltaTime = Time::fixedDeltaTime;
        RunPhase(FramePhase::FixedUpdate);
        Time::inFixedStep = false;
        Time::deltaTime = frameDelta;
    }

    RunPhase(FramePhase::Start);
    RunPhase(FramePhase::Update);
    RunPhase(FramePhase::Routines);
    MainThreadDispatcher::RunPending();
    RunPhase(FramePhase::Dispatcher);
    RunPhase(FramePhase::LateUpdate);
    RunPhase(FramePhase::Gui);
    RunPhase(FramePhase::EndOfFrame);
}

std::int64_t FrameLoop::Run(std::int64_t maxFrames) {
    std::int64_t frames = 0;
    // The quit flag is read only between frames, so a quit requested beforehand gives 0 frames.
    while ((maxFrames <= 0 || frames < maxFrames) && !Application::QuitRequested()) {
        RunFrame();
        ++frames;
    }
    return frames;
}

}  // namespace Engine
