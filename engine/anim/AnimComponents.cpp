/*
 * Registers Animator under the name "Engine.Animator", with layers set through SetLayers and speed
 * bound directly as a field.
 */
#include "engine/anim/AnimComponents.h"

#include "engine/anim/Animator.h"
#include "engine/scene/ComponentRegistry.h"

namespace Engine {

void RegisterAnimComponents() {
    ComponentRegistry::Register<Animator>("Engine.Animator")
        .Property("layers", &Animator::layers, &Animator::SetLayers)
        .Field("speed", &Animator::speed);
}

}  // namespace Engine
