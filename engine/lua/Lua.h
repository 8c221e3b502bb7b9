#pragma once
// The Lua VM binding. Example:
//
//   // Once per process, before creating the VM (in the module's lua_<module>.cpp):
//   Lua::Class<TcpClient>("Nexil.TcpClient")
//       .Constructor<>()
//       .Method("Connect", &TcpClient::Connect, {"iporhost", "port", "disableNagle"})
//       .Method("Send", &TcpClient::Send, {"msgid", "msgLen"})
//       .Field("ErrHandler", &TcpClient::ErrHandler)          // a Callable<void(std::string)>
//       .StaticMethod("GetHostAddresses", &TcpClient::GetHostAddresses, {"address"})
//       .StaticProperty("LastMsgIndex", &TcpClient::LastMsgIndex);
//   Lua::Class<LuaUtils>("Nexil.LuaUtils")
//       .StaticMethod("RuntimeType", [](bool& editor, bool& android, bool& ios) { ... });
//
//   Lua::Vm vm;
//   vm.RegisterBuiltin("rapidjson", luaopen_rapidjson);
//   vm.AddLoader([](const std::string& name) -> std::optional<Lua::LoadedChunk> { ... });
//   vm.DoString("c = Nexil.TcpClient(); c.ErrHandler = function(e) print(e) end", "boot");
//   auto update = vm.GetGlobal<Lua::Callable<void(float, float)>>("update");
//   if (update) update(Time::deltaTime, Time::unscaledDeltaTime);  // LuaException on error
//   ...
//   update.Reset();   // every holder lets go...
//   vm.Tick();        // ...and the tick frees the registry slots
//   vm.Dispose();     // refused while callables still hold functions
//
// In Lua: classes under their full names (Nexil.TcpClient), construction with Cls(...) or
// Cls.new(...), results followed by output parameters (local ok, a, b = Cls.F()), class-wide
// events with Cls.Event:Add(f) / :Remove(f), enums as integers, value types such as
// Engine.Vector3(1, 2, 3) with + - * / and v.x, IsNull(obj) / obj:IsNull() for objects whose
// owner destroyed them.

#include "engine/lua/Callable.h"
#include "engine/lua/Class.h"
#include "engine/lua/ClassRegistry.h"
#include "engine/lua/Event.h"
#include "engine/lua/FunctionRef.h"
#include "engine/lua/LeakChecker.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/TableRef.h"
#include "engine/lua/Value.h"
#include "engine/lua/Vm.h"
