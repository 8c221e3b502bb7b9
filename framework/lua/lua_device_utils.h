#pragma once
// The Lua surface of the script utilities: Nexil.LuaUtils, Nexil.LuaVMInspect and
// Nexil.ProfilerHelper.

namespace Nexil {

// Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaUtils();

}  // namespace Nexil
