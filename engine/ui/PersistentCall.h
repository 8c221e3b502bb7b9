#pragma once
// PersistentCall: an event listener stored in a scene file: a target (an object, or one of its
// components) and the name of a message its object receives (SceneObject::SendMessage).

#include <string>
#include <tuple>

#include "engine/scene/Component.h"
#include "engine/scene/FieldTraits.h"
#include "engine/scene/Ref.h"

namespace Engine {

struct PersistentCall {
    Ref<Component> target;
    std::string method;

    // Sends the message with an empty argument; a missing target or receiver is logged with
    // `owner` (the event's object), so a broken scene wiring shows in the log.
    void Invoke(const std::string& owner) const;

    static auto FieldMembers() {
        return std::tuple{RecordField("target", &PersistentCall::target),
                          RecordField("method", &PersistentCall::method)};
    }
};

}  // namespace Engine
