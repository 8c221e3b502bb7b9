/*
 * Routes destruction and load-survival requests for scene objects and components to the right
 * place, ignoring null. Deferred destruction goes to World as it is, while immediate destruction
 * first tells by dynamic type whether an object or a single component is meant.
 */
#include "engine/scene/Object.h"

#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace Engine {

Object::Object() : instanceId_(World::NextInstanceId()) {}

void Object::Destroy(Object* object) {
    if (object)
        World::DestroyLater(*object);
}

void Object::DestroyImmediate(Object* object) {
    // The destroyed mark outlives destruction, so a repeated call through a pointer that is still
    // held does nothing.
    if (!object || object->IsDestroyed())
        return;
    if (auto* o = dynamic_cast<SceneObject*>(object))
        World::DestroyObjectNow(*o);
    else if (auto* c = dynamic_cast<Component*>(object))
        World::DestroyComponentNow(*c);
}

void Object::DontDestroyOnLoad(Object* object) {
    if (!object || object->IsDestroyed())
        return;
    SceneObject* o = dynamic_cast<SceneObject*>(object);
    // A component stands for the object it sits on, so passing either one marks the same root.
    if (!o)
        if (auto* c = dynamic_cast<Component*>(object))
            o = &c->sceneObject();
    if (!o)
        return;
    // Scene loads keep whole root hierarchies.
    o->node().root()->sceneObject().keepOnLoad_ = true;
}

}  // namespace Engine
