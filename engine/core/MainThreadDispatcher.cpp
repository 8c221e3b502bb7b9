#include "engine/core/MainThreadDispatcher.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/Log.h"

namespace Engine {

namespace {

struct Item {
    std::function<void()> action;
    std::function<Routine()> factory;  // set instead of `action` for a posted routine
};

struct DispatcherState {
    std::mutex mutex;  // the one lock: guards `queue`
    std::vector<Item> queue;
    std::atomic<std::thread::id> mainThread{};
    // Main thread only:
    RoutineScheduler scheduler;
    bool draining = false;
    std::uint64_t generation = 0;  // bumped by Reset, so a Reset inside the drain ends it
};

// Never destroyed: posting threads may outlive static destruction order.
DispatcherState& S() {
    static DispatcherState* state = new DispatcherState;
    return *state;
}

// Owns the factory for as long as the routine runs (a lambda coroutine's captures live in the
// factory object), and awaits what it returns.
Routine RunFactory(std::function<Routine()> factory) {
    co_await factory();
}

void Enqueue(Item item) {
    DispatcherState& s = S();
    std::lock_guard lock(s.mutex);
    s.queue.push_back(std::move(item));
}

}  // namespace

void MainThreadDispatcher::Post(std::function<void()> action) {
    if (action)
        Enqueue(Item{std::move(action), nullptr});
}

void MainThreadDispatcher::PostRoutine(std::function<Routine()> factory) {
    if (factory)
        Enqueue(Item{nullptr, std::move(factory)});
}

void MainThreadDispatcher::RunPending() {
    DispatcherState& s = S();
    const std::thread::id bound = s.mainThread.load();
    if (bound != std::thread::id{} && bound != std::this_thread::get_id()) {
        Log::Error("MainThreadDispatcher: RunPending called off the main thread; ignored");
        return;
    }
    if (s.draining)
        return;
    std::vector<Item> batch;
    {
        std::lock_guard lock(s.mutex);
        batch.swap(s.queue);  // the snapshot: what is posted from now on waits for next frame
    }
    const std::uint64_t generation = s.generation;
    s.draining = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{s.draining};
    s.scheduler.Step([&] {
        for (Item& item : batch) {
            if (s.generation != generation)
                break;  // Reset from inside an action
            try {
                if (item.action)
                    item.action();
                else
                    s.scheduler.Start(RunFactory(std::move(item.factory)));
            } catch (const std::exception& e) {
                Log::Exception(
                    fmt::format("MainThreadDispatcher: a posted action threw: {}", e.what()));
            } catch (...) {
                Log::Exception("MainThreadDispatcher: a posted action threw an unknown exception");
            }
        }
    });
}

std::size_t MainThreadDispatcher::PendingCount() {
    DispatcherState& s = S();
    std::lock_guard lock(s.mutex);
    return s.queue.size();
}

std::size_t MainThreadDispatcher::RunningRoutines() {
    return S().scheduler.Count();
}

void MainThreadDispatcher::BindMainThread() {
    S().mainThread.store(std::this_thread::get_id());
}

bool MainThreadDispatcher::IsMainThread() {
    return S().mainThread.load() == std::this_thread::get_id();
}

void MainThreadDispatcher::Reset() {
    DispatcherState& s = S();
    std::vector<Item> dropped;
    {
        std::lock_guard lock(s.mutex);
        dropped.swap(s.queue);
    }
    ++s.generation;
    s.scheduler.StopAll();
    s.mainThread.store(std::thread::id{});
    // `dropped` is destroyed outside the lock (an action's captures may post).
}

}  // namespace Engine
