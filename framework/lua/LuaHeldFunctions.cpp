/*
 * Formats the VM's list of functions held by host code and logs it, so that a refused disposal can
 * be traced to script lines.
 */
#include "framework/lua/LuaHeldFunctions.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/lua/Vm.h"
#include "framework/lua/LuaVMInspect.h"

namespace Nexil {

// Gives an empty string when nothing is held.
std::string DescribeLuaFunRefByHost(Engine::Lua::Vm& vm) {
    std::string out;
    for (const auto& held : vm.HeldFunctions())
        out += fmt::format("  {}:{} (registry slot {})\n", held.source, held.line, held.ref);
    return out;
}

void DumpLuaFunRefByHost(Engine::Lua::Vm& vm) {
    const auto held = vm.HeldFunctions();
    // Logged before the script-side listing starts, so the host's own list is kept even if that
    // listing throws.
    Engine::Log::Error(fmt::format("Lua functions still held by the host: {}\n{}", held.size(),
                                   DescribeLuaFunRefByHost(vm)));
    try {
        LuaVMInspect::DumpLuaFunRefByHost(vm);
    } catch (const std::exception& e) {
        // Called while reporting a refused disposal: never let the listing fail it.
        Engine::Log::Error(fmt::format("cannot list the held Lua functions: {}", e.what()));
    }
}

}  // namespace Nexil
