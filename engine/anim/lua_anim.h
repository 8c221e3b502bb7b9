#pragma once
// The Lua surface of the animation layer: Engine.Animator and Engine.AnimatorStateInfo.

namespace Engine {

// Main thread, before the VMs that use them are created; later calls do nothing. Registers the
// scene's surface first.
void RegisterLuaAnim();

}  // namespace Engine
