#pragma once
// Everything the Lua host module contributes to a game: its component types (by the names
// scenes and the agreement gate use) and the Lua classes the VM exposes.

namespace Nexil {

// Main thread, before the boot scene loads. Component types are registered again after
// every engine state reset; the Lua classes once per process.
void RegisterLuaHost();

}  // namespace Nexil
