#pragma once
// One injection of a scripted behaviour: the component stored in the module table under a
// script-chosen key. Set in scenes and templates.

#include <string>
#include <tuple>

#include "engine/scene/Component.h"
#include "engine/scene/FieldTraits.h"
#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"

namespace Nexil {

struct ComponentRef {
    std::string IndexKey;
    Engine::Ref<Engine::Component> Component;  // any component, possibly another behaviour

    static auto FieldMembers() {
        return std::tuple{Engine::RecordField("IndexKey", &ComponentRef::IndexKey),
                          Engine::RecordField("Component", &ComponentRef::Component)};
    }
};

}  // namespace Nexil
