#pragma once
// The Lua surface of the networking and data services module.

namespace Nexil {

// Exposes the module's classes under their full names (Nexil.TcpClient, Nexil.HashUtil, ...).
// Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaNet();

}  // namespace Nexil
