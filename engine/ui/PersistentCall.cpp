/*
 * Resolves the stored target and sends its message to the object holding that component; finding
 * no receiver is an error only while that object is active in the hierarchy.
 */
#include "engine/ui/PersistentCall.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace Engine {

void PersistentCall::Invoke(const std::string& owner) const {
    Component* c = target.Get();
    if (!c) {
        Log::Error(fmt::format("'{}': the target of '{}' is missing", owner, method));
        return;
    }
    SceneObject& object = c->sceneObject();
    if (object.SendMessage(method, "") == 0 && object.activeInHierarchy())
        Log::Error(fmt::format("'{}': no receiver of '{}' on '{}'", owner, method, object.name()));
}

}  // namespace Engine
