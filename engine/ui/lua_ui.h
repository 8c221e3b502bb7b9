#pragma once
// The Lua surface of the UI layer: Engine.Text, Engine.Image, Engine.Button, their events
// (Engine.UIEvent, Engine.UIStringEvent), Engine.TextLink and the enums Engine.ImageType,
// Engine.FillMethod and Engine.Transition.

namespace Engine {

// Main thread, before the VMs that use them are created; later calls do nothing. Registers the
// scene's surface first.
void RegisterLuaUI();

}  // namespace Engine
