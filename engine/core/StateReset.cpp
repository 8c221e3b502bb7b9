/*
 * Keeps a mutex-guarded list of named reset callbacks and runs it backwards before resetting the
 * core modules.
 */
#include "engine/core/StateReset.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Screen.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"

namespace Engine {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> resets;  // registration order
};

Registry& R() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

void StateReset::Register(const std::string& name, std::function<void()> reset) {
    // An empty function is dropped here, since calling it in ResetAll would throw.
    if (!reset)
        return;
    Registry& r = R();
    std::lock_guard lock(r.mutex);
    for (const auto& [n, fn] : r.resets)
        if (n == name)
            return;
    r.resets.emplace_back(name, std::move(reset));
}

// Registrations are kept: a module registers once and is reset by every later ResetAll.
void StateReset::ResetAll() {
    // The callbacks run from a copy, outside the lock, so a reset may call Register without
    // deadlock; what it adds is first run by the next ResetAll.
    std::vector<std::pair<std::string, std::function<void()>>> resets;
    {
        std::lock_guard lock(R().mutex);
        resets = R().resets;
    }
    for (auto it = resets.rbegin(); it != resets.rend(); ++it) {
        // Each failure is caught and logged on its own, so the remaining resets still run.
        try {
            it->second();
        } catch (const std::exception& e) {
            Log::Error(fmt::format("StateReset: resetting {} threw: {}", it->first, e.what()));
        } catch (...) {
            Log::Error(
                fmt::format("StateReset: resetting {} threw an unknown exception", it->first));
        }
    }
    // The core modules come last: registered resets can still use them, and failures above are
    // logged before the log itself is reset.
    Log::Reset();
    Time::Reset();
    Input::Reset();
    Screen::Reset();
    Application::Reset();
    MainThreadDispatcher::Reset();
    KeyValueStore::Reset();
    Settings::Reset();
}

}  // namespace Engine
