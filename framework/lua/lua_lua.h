#pragma once
// The Lua surface of the Lua host module: Nexil.LuaAdapter, Nexil.LuaBehaviour and
// Nexil.LuaScriptLoader.

namespace Nexil {

// Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaLua();

}  // namespace Nexil
