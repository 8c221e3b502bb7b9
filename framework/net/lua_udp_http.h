#pragma once
// The Lua surface of the datagram endpoint and of HTTP for scripts.

namespace Nexil {

// Exposes Nexil.UdpNet and Nexil.LuaHttp (and the engine's Engine.Sprite that GetSprite
// delivers). Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaUdpHttp();

}  // namespace Nexil
