#pragma once
// Resumable routines: C++20 coroutines that wait for frames, seconds or a condition.
//
//   Routine Blink(Node& n) {
//       while (true) { n.SetActive(false); co_await WaitSeconds{0.5}; n.SetActive(true);
//                      co_await NextFrame{}; }
//   }
//
// A routine runs synchronously up to its first wait when it is started; after that the
// scheduler resumes it, once per Step, when its wait is over. `co_await` on another Routine
// waits until that routine has finished (the child is driven by the same scheduler step).
//
// Details every user relies on:
//  - The awaited child runs up to its first wait at once, inside the parent's step; if it
//    finishes without waiting, the parent goes on immediately (like a plain call). Awaiting
//    moves the child into the parent, so an awaited lvalue Routine is empty afterwards.
//  - An exception thrown by a routine body (or by a WaitUntil/WaitWhile condition) ends that
//    routine and is logged as LogType::Exception ("Routine threw: <what>"). A failed child
//    counts as finished: its parent goes on.
//  - WaitFrames{n} resumes in the n-th Step after the wait began (n < 1 counts as 1); NextFrame
//    is WaitFrames{1}. WaitSeconds compares Time::time (or Time::unscaledTime when realtime)
//    with the value when the wait began; it is over when at least `seconds` have passed.
//  - A lambda coroutine's captures live in the lambda object: keep the lambda alive while the
//    routine runs (MainThreadDispatcher::PostRoutine keeps its factory alive for you).

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace Engine {

struct NextFrame {};                 // resume in the next Step
struct WaitFrames { int frames = 1; };  // resume after this many Steps
struct WaitSeconds {                 // scaled time (Time::time), or unscaled when realtime
    double seconds = 0.0;
    bool realtime = false;
};
struct WaitUntil { std::function<bool()> condition; };  // checked once per Step
struct WaitWhile { std::function<bool()> condition; };

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept;
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool Valid() const { return static_cast<bool>(handle_); }
    bool Done() const;
    // Resumes once if the current wait is over; returns true while the routine still runs.
    // An exception thrown by the routine body ends it and is logged as an Exception.
    bool Step();

    // Awaiting a routine from another routine. `co_await r` goes through Awaiter (a pointer to
    // the routine, so GCC never needs to copy the move-only Routine); the members below do
    // the work.
    struct Awaiter {
        Routine* routine;
        bool await_ready() const { return routine->await_ready(); }
        bool await_suspend(std::coroutine_handle<promise_type> parent) {
            return routine->await_suspend(parent);
        }
        void await_resume() const {}
    };
    bool await_ready() const { return Done(); }
    // Returns false (the parent goes on at once) when the child finished without waiting.
    bool await_suspend(std::coroutine_handle<promise_type> parent);
    void await_resume() const {}

    struct promise_type {
        using Wait = std::variant<std::monostate, WaitFrames, WaitSeconds, WaitUntil, WaitWhile>;
        Wait wait;
        double waitStartScaled = 0.0;
        double waitStartUnscaled = 0.0;
        std::unique_ptr<Routine> child;  // a routine this one awaits

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        // Wait objects are turned into awaiters that record the wait on the promise.
        std::suspend_always await_transform(NextFrame);
        std::suspend_always await_transform(WaitFrames w);
        std::suspend_always await_transform(WaitSeconds w);
        std::suspend_always await_transform(WaitUntil w);
        std::suspend_always await_transform(WaitWhile w);
        // A temporary child lives until the end of the full co_await expression.
        Awaiter await_transform(Routine& r) { return Awaiter{&r}; }
        Awaiter await_transform(Routine&& r) { return Awaiter{&r}; }

        bool WaitOver();
    };

private:
    Handle handle_;
    bool started_ = false;
};

// Runs routines, each optionally tied to an owner: when the owner expires the routine is
// dropped without being resumed again.
class RoutineScheduler {
public:
    using Id = std::uint64_t;

    // Runs the routine up to its first wait now; returns 0 if it already finished.
    Id Start(Routine routine, std::weak_ptr<const void> owner = {});
    void Stop(Id id);
    // Stops every routine whose owner is `owner` (compared by address).
    void StopOwnedBy(const void* owner);
    void StopAll();
    // Resumes every routine whose wait is over. Routines started during Step are first
    // resumed by the next Step. Stop, StopOwnedBy, StopAll and Start are safe from inside a
    // routine step (stopped routines are destroyed when the Step ends); a nested Step call
    // from inside a step is ignored.
    void Step();
    // Runs `beforeResume` as the first part of this Step (routines it starts count as started
    // during the Step, so they are first resumed by the next one), then resumes the routines.
    // The main-thread dispatcher drains its queue this way.
    void Step(const std::function<void()>& beforeResume);
    // Routines still running (stopped ones not counted).
    std::size_t Count() const;

private:
    struct Entry {
        Id id;
        Routine routine;
        std::weak_ptr<const void> owner;
        bool owned;
        bool stopped = false;
    };
    std::vector<Entry> entries_;
    std::vector<Entry> started_;
    Id nextId_ = 1;
    bool stepping_ = false;
};

}  // namespace Engine
