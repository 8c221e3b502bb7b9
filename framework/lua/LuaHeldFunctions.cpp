#include "framework/lua/LuaHeldFunctions.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/lua/Vm.h"

namespace Nexil {

std::string DescribeLuaFunRefByHost(Engine::Lua::Vm& vm) {
    std::string out;
    for (const auto& held : vm.HeldFunctions())
        out += fmt::format("  {}:{} (registry slot {})\n", held.source, held.line, held.ref);
    return out;
}

void DumpLuaFunRefByHost(Engine::Lua::Vm& vm) {
    const auto held = vm.HeldFunctions();
    Engine::Log::Error(fmt::format("Lua functions still held by the host: {}\n{}", held.size(),
                                   DescribeLuaFunRefByHost(vm)));
}

}  // namespace Nexil
