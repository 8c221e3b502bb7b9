#pragma once
// Registers the animation components (Engine.Animator) with the component registry.

namespace Engine {

void RegisterAnimComponents();

}  // namespace Engine
