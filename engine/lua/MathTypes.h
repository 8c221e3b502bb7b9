#pragma once
// The engine's value types as script classes: Engine.Vector2, Engine.Vector3, Engine.Vector4,
// Engine.Color, Engine.Quaternion and Engine.Rect.

namespace Engine::Lua {

// Registers them once per process (every Vm does this on creation).
void RegisterMathTypes();

}  // namespace Engine::Lua
