/*
 * Filters messages by severity, prints them to stderr and passes them to listeners on the calling
 * thread. The listener list is copy-on-write: adding or removing builds a new list and swaps the
 * pointer under the mutex, while Write copies the pointer and calls listeners unlocked, so a
 * listener may itself add or remove listeners. The level and the stderr switch are atomics read
 * without the mutex. A per-thread depth counter keeps listeners that log from recursing.
 */
#include "engine/core/Log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/Time.h"

namespace Engine {

namespace {

// Immutable and shared between successive lists, so copying a list copies pointers and not the
// callables.
struct ListenerEntry {
    Log::ListenerId id;
    Log::Listener fn;
};
using ListenerList = std::vector<std::shared_ptr<const ListenerEntry>>;

constexpr LogType kDefaultLevel = LogType::Log;

struct LogState {
    std::mutex mutex;  // guards `listeners` (the pointer) and `nextId`
    std::shared_ptr<const ListenerList> listeners = std::make_shared<ListenerList>();
    // Starts at 1, leaving 0 as AddListener's answer for an empty function.
    Log::ListenerId nextId = 1;
    std::atomic<int> level{static_cast<int>(kDefaultLevel)};
    std::atomic<bool> stderrOn{true};
    std::mutex stderrMutex;  // one line block at a time
};

// Never destroyed: threads and static destructors may still log at exit.
LogState& S() {
    static LogState* state = new LogState;
    return *state;
}

// Depth of listener calls on this thread; a write at depth > 0 goes to stderr only.
thread_local int tListenerDepth = 0;

// Builds the whole text before locking, so the lock covers only the output and lines from
// different threads do not mix.
void WriteStderr(LogType type, std::string_view message, std::string_view stackTrace) {
    std::string text =
        fmt::format("[frame {}] {}: {}\n", Time::SafeFrameCount(), LogTypeName(type), message);
    if (!stackTrace.empty()) {
        text.append(stackTrace);
        if (text.back() != '\n')
            text.push_back('\n');
    }
    std::lock_guard lock(S().stderrMutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error:
            return "Error";
        case LogType::Assert:
            return "Assert";
        case LogType::Warning:
            return "Warning";
        case LogType::Log:
            return "Log";
        case LogType::Exception:
            return "Exception";
    }
    return "Log";
}

// Lower is more severe. The enum's own numbers cannot serve for this: Exception is 4 there but
// ranks 0 here.
int LogSeverity(LogType type) {
    switch (type) {
        case LogType::Exception:
        case LogType::Error:
        case LogType::Assert:
            return 0;
        case LogType::Warning:
            return 1;
        case LogType::Log:
            return 2;
    }
    return 2;
}

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    LogState& s = S();
    // With the level at Warning (rank 1), Log (2) is dropped and Error (0) passes.
    if (LogSeverity(type) >
        LogSeverity(static_cast<LogType>(s.level.load(std::memory_order_relaxed))))
        return;
    if (s.stderrOn.load(std::memory_order_relaxed))
        WriteStderr(type, message, stackTrace);
    if (tListenerDepth > 0)
        return;  // written from inside a listener: stderr only

    // Holding this pointer keeps the list and its callables alive through the loop, even if
    // another thread removes them.
    std::shared_ptr<const ListenerList> snapshot;
    {
        std::lock_guard lock(s.mutex);
        snapshot = s.listeners;
    }
    if (snapshot->empty())
        return;
    const std::string msg(message);
    const std::string trace(stackTrace);
    // The destructor lowers the depth on every way out of the function.
    struct DepthGuard {
        DepthGuard() { ++tListenerDepth; }
        ~DepthGuard() { --tListenerDepth; }
    } guard;
    for (const auto& entry : *snapshot) {
        try {
            entry->fn(msg, trace, type);
        } catch (const std::exception& e) {
            // Calls the sink directly, so the report appears even when stderr output is switched
            // off.
            WriteStderr(LogType::Error, fmt::format("Log: a listener threw: {}", e.what()), {});
        } catch (...) {
            WriteStderr(LogType::Error, "Log: a listener threw an unknown exception", {});
        }
    }
}

Log::ListenerId Log::AddListener(Listener listener) {
    if (!listener)
        return 0;
    LogState& s = S();
    std::lock_guard lock(s.mutex);
    auto next = std::make_shared<ListenerList>(*s.listeners);
    const ListenerId id = s.nextId++;
    next->push_back(std::make_shared<const ListenerEntry>(ListenerEntry{id, std::move(listener)}));
    s.listeners = std::move(next);
    return id;
}

void Log::RemoveListener(ListenerId id) {
    LogState& s = S();
    // Declared before the lock and so destroyed after it: a removed callable's captures may log or
    // touch listeners as they are destroyed, which would deadlock under the mutex.
    std::shared_ptr<const ListenerList> old;  // released outside the lock
    std::lock_guard lock(s.mutex);
    auto next = std::make_shared<ListenerList>();
    next->reserve(s.listeners->size());
    // An unknown id, 0 included, simply yields an equal list.
    for (const auto& entry : *s.listeners)
        if (entry->id != id)
            next->push_back(entry);
    old = std::exchange(s.listeners, std::move(next));
}

// Error, Assert and Exception share a rank, so any of them sets the same threshold.
void Log::SetLevel(LogType lowest) {
    S().level.store(static_cast<int>(lowest));
}

LogType Log::Level() {
    return static_cast<LogType>(S().level.load());
}

void Log::EnableStderr(bool enabled) {
    S().stderrOn.store(enabled);
}

// nextId keeps counting, so an id from before the reset can never remove a listener added after
// it.
void Log::Reset() {
    LogState& s = S();
    std::shared_ptr<const ListenerList> old;
    {
        std::lock_guard lock(s.mutex);
        old = std::exchange(s.listeners, std::make_shared<ListenerList>());
    }
    s.level.store(static_cast<int>(kDefaultLevel));
    s.stderrOn.store(true);
}

}  // namespace Engine
