#pragma once
// Shared pieces of the boot tests: a stand-in for the Lua host (registered under the host's
// name), pointer clicks on named objects the way the player's input script does them, and a
// log capture.

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/PointerEvents.h"
#include "engine/scene/SceneObject.h"

namespace Nexil::Testing {

struct HostStandIn : Engine::Component {
    static inline int created = 0;
    void Awake() override { ++created; }
};

// Every click handler of the active object with that name; false when there is none.
inline bool Click(const std::string& objectName) {
    Engine::SceneObject* object = Engine::SceneObject::Find(objectName);
    if (!object)
        return false;
    for (Engine::Component* c : object->GetComponents())
        if (auto* handler = dynamic_cast<Engine::IPointerClickHandler*>(c))
            handler->OnPointerClick({});
    return true;
}

struct LogCapture {
    LogCapture() {
        Engine::Log::AddListener(
            [this](const std::string& m, const std::string&, Engine::LogType t) {
                (t == Engine::LogType::Log ? infos : errors).push_back(m);
            });
    }
    std::vector<std::string> infos;
    std::vector<std::string> errors;  // errors, warnings, exceptions
};

}  // namespace Nexil::Testing
