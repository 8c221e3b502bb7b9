#pragma once
// One reset for all class-wide state. Core modules are reset directly; other modules register
// their reset once (for example when their state is first touched) and are reset in reverse
// order of registration, so later layers let go of earlier ones first.

#include <functional>
#include <string>

namespace Engine {

class StateReset {
public:
    // Registers `reset` under `name`; a second registration under the same name is ignored.
    static void Register(const std::string& name, std::function<void()> reset);
    // Runs every registered reset (newest first), then resets the core modules.
    static void ResetAll();
};

}  // namespace Engine
