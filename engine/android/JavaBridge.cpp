/*
 * Keeps one process-wide backend behind a mutex and carries messages from Java to the scene.
 * Callers take a shared pointer to the backend, while messages bypass it and go through the
 * main-thread dispatcher.
 */
#include "engine/android/JavaBridge.h"

#include <mutex>
#include <utility>

#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/StateReset.h"
#include "engine/scene/SceneObject.h"

namespace Engine::Android {

namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<JavaBridge> current;
};

State& S() {
    static State* state = new State;  // outlives static destruction order
    return *state;
}

}  // namespace

JavaBridge* JavaBridge::Current() {
    // The temporary owner is gone on return, so the raw pointer is valid only while the backend
    // stays installed or is held elsewhere.
    return CurrentShared().get();
}

std::shared_ptr<JavaBridge> JavaBridge::CurrentShared() {
    std::lock_guard lock(S().mutex);
    return S().current;
}

void JavaBridge::SetCurrent(std::shared_ptr<JavaBridge> bridge) {
    StateReset::Register("Engine::Android::JavaBridge", [] { JavaBridge::Reset(); });
    std::shared_ptr<JavaBridge> previous;
    {
        std::lock_guard lock(S().mutex);
        previous = std::exchange(S().current, std::move(bridge));
    }
    // The old backend (and the Java references it holds) goes outside the lock.
}

void JavaBridge::PostToScene(std::string objectName, std::string method, std::string message) {
    // The strings are moved into the closure, which outlives this call.
    MainThreadDispatcher::Post([objectName = std::move(objectName), method = std::move(method),
                                message = std::move(message)] {
        SceneObject::SendMessageTo(objectName, method, message);
    });
}

void JavaBridge::Reset() {
    std::shared_ptr<JavaBridge> previous;
    {
        std::lock_guard lock(S().mutex);
        // previous is declared outside the locked scope, so the backend's destructor can use this
        // class without deadlocking.
        previous = std::move(S().current);
    }
}

}  // namespace Engine::Android
