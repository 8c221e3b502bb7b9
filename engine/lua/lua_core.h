#pragma once
// The Lua surface of the engine core: Engine.Time, Engine.Input (with Engine.KeyCode,
// Engine.TouchPhase, Engine.Touch), Engine.Screen (Engine.ScreenOrientation,
// Engine.SleepTimeout), Engine.KeyValueStore, Engine.Application (Engine.RuntimePlatform) and
// Engine.Log (Engine.LogType).

namespace Engine {

// Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaCore();

}  // namespace Engine
