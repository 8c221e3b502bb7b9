#pragma once
// Process-wide first-in-first-out queue of actions for the main thread. Any thread posts under
// one lock; once per frame the main thread runs, in posting order, everything that was posted
// before the drain began (actions posted while draining run in the next frame).

#include <cstddef>
#include <functional>

#include "engine/core/Routine.h"

namespace Engine {

class MainThreadDispatcher {
public:
    static void Post(std::function<void()> action);
    // The factory runs on the main thread during the drain; the routine it returns then goes
    // on across frames on the dispatcher's own scheduler.
    static void PostRoutine(std::function<Routine()> factory);

    // Main thread, once per frame: runs the queued actions, then steps the posted routines.
    // An exception from an action is logged as an Exception and the drain goes on. A routine
    // posted in frame N runs up to its first wait during drain N and is first resumed in
    // frame N+1. A nested call from inside an action is ignored; a Reset from inside an
    // action drops the rest of the drain. Called off a bound main thread: logged, ignored.
    static void RunPending();

    static std::size_t PendingCount();
    static std::size_t RunningRoutines();

    // Marks the calling thread as the main thread (the frame loop does this).
    static void BindMainThread();
    static bool IsMainThread();

    // Drops queued actions, stops posted routines, unbinds the main thread (main thread).
    static void Reset();
};

}  // namespace Engine
