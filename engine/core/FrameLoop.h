#pragma once
// The frame. Each RunFrame does, in this order:
//
//   0.              Time::frameCount is incremented (the frame has started) and published;
//                   the calling thread is bound as the main thread
//   1. Input        fed input becomes this frame's state (Input::BeginFrame, then the handlers)
//   2. Time         the clock gives the frame length; Time is advanced: unscaledDeltaTime =
//                   frame, deltaTime = min(frame, maximumDeltaTime) * timeScale, time and
//                   unscaledTime accumulate them, realtimeSinceStartup = clock().Now()
//   3. Start        components created since the last Start phase get their start
//   4. FixedUpdate  zero or more fixed steps of Time::fixedDeltaTime until fixed time catches
//                   up with scaled time; Start runs again before each step for components
//                   created during the previous one (so before every step but the first).
//                   A step runs while fixedTime + fixedDeltaTime <= time (1 microsecond
//                   tolerance); during a step Time::inFixedStep is true, Time::fixedTime is
//                   the step's time and Time::deltaTime is fixedDeltaTime. timeScale 0: no steps
//   5. Start        components created during the fixed steps
//   6. Update       per-frame ticks
//   7. Routines     resumable routines of components
//   8. Dispatcher   MainThreadDispatcher::RunPending (posted actions, then posted routines),
//                   then the handlers of this phase
//   9. LateUpdate   after-all-ticks
//  10. Gui          immediate-mode GUI drawing
//  11. EndOfFrame   deferred destruction
//
// When Application::Quit was requested during the frame, the loop stops after EndOfFrame;
// Shutdown then sends quit notifications and destroys everything.
//
// Handlers may add and remove handlers (of any phase) while a phase runs: a removed handler
// that has not run yet in this pass does not run; an added one first runs the next time its
// phase runs. An exception from a handler is logged as an Exception and the phase goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Clock.h"

namespace Engine {

enum class FramePhase : int {
    Input, Start, FixedUpdate, Update, Routines, Dispatcher, LateUpdate, Gui, EndOfFrame, Count
};

class FrameLoop {
public:
    using Handler = std::function<void()>;
    using HandlerId = std::uint64_t;

    explicit FrameLoop(std::unique_ptr<Clock> clock = nullptr);  // simulated 60 fps by default
    ~FrameLoop();

    // Handlers of one phase run in ascending `order`, then in the order they were added.
    HandlerId On(FramePhase phase, Handler handler, int order = 0);
    void Remove(HandlerId id);

    void SetClock(std::unique_ptr<Clock> clock);
    Clock& clock() { return *clock_; }

    static inline float maximumDeltaTime = 1.0f / 3.0f;

    void RunFrame();
    // Runs frames until a quit is requested or `maxFrames` frames ran (0: no limit).
    // Returns the number of frames run.
    std::int64_t Run(std::int64_t maxFrames = 0);

private:
    void RunPhase(FramePhase phase);
    void AdvanceTime();
    struct Entry {
        HandlerId id;
        int order;
        Handler handler;
        bool removed = false;
    };
    std::unique_ptr<Clock> clock_;
    // Shared entries so that a phase can run a cheap snapshot while handlers edit the list.
    std::vector<std::shared_ptr<Entry>> phases_[static_cast<int>(FramePhase::Count)];
    HandlerId nextId_ = 1;
    double fixedAccumulator_ = 0.0;  // unused: fixed steps follow Time::fixedTime and Time::time
};

}  // namespace Engine
