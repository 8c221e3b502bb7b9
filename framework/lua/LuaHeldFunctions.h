#pragma once
// Diagnostics for a refused VM disposal: the Lua functions that host callables still hold,
// with where each was defined.

#include <string>

namespace Engine::Lua {
class Vm;
}

namespace Nexil {

// One line per held function: "  <source>:<line> (registry slot <ref>)".
std::string DescribeLuaFunRefByHost(Engine::Lua::Vm& vm);
// Writes that list to the log as one error message, then LuaVMInspect's script-side lines.
void DumpLuaFunRefByHost(Engine::Lua::Vm& vm);

}  // namespace Nexil
