#pragma once
// The Lua surface of the scene: Engine.Object, Engine.SceneObject, Engine.Component,
// Engine.Node, Engine.RectNode and their enums (Engine.Space, Engine.RectAxis, Engine.RectEdge).

namespace Engine {

// Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaScene();

// Every engine class scripts see: the value types, the core (lua_core.h) and the scene.
// Idempotent like the others.
void RegisterEngineLuaClasses();

}  // namespace Engine
