#include "framework/lua/LuaVMInspect.h"

#include <stdexcept>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "engine/lua/Vm.h"
#include "framework/lua/LuaAdapter.h"

namespace Nexil {

namespace {

constexpr int kReportDepth = 10;

// Registry entries k -> f whose function maps back to k: the binding's record of a function
// held by a host callable.
constexpr const char* kDumpHeldFunctions = R"(
local reg = debug.getregistry()
for k, f in pairs(reg) do
  if type(k) == "number" and type(f) == "function" and rawget(reg, f) == k then
    local info = debug.getinfo(f, "S")
    print(string.format('---------key:%d--%s: line %d', k, info.short_src, info.linedefined))
  end
end
)";

Engine::Lua::Vm& HostVm() {
    Engine::Lua::Vm* vm = LuaAdapter::GetLuaEnv();
    if (vm == nullptr || vm->Disposed())
        throw std::logic_error("there is no Lua VM");
    return *vm;
}

}  // namespace

void LuaVMInspect::ResourcesUnloadUnusedAssets() {
    UnloadUnusedAssets();
}

void LuaVMInspect::UnloadUnusedAssets() {
    // The content system frees an asset when its last handle is released; nothing lingers
    // unreferenced for a sweep to find.
}

void LuaVMInspect::ManagedGC(bool) {}

void LuaVMInspect::LuaGC() {
    LuaGC(HostVm());
}

void LuaVMInspect::LuaGC(Engine::Lua::Vm& vm) {
    if (vm.Disposed())
        throw std::logic_error("the Lua VM was disposed");
    vm.Tick();
    // The second pass frees what the first pass's finalisers let go.
    vm.FullGc();
    vm.FullGc();
}

void LuaVMInspect::FullGC(bool wait) {
    FullGC(HostVm(), wait);
}

void LuaVMInspect::FullGC(Engine::Lua::Vm& vm, bool wait) {
    ManagedGC(wait);
    LuaGC(vm);
}

void LuaVMInspect::StartMemoryLeakCheck() {
    StartMemoryLeakCheck(HostVm());
}

void LuaVMInspect::StartMemoryLeakCheck(Engine::Lua::Vm& vm) {
    Engine::StateReset::Register("Nexil::LuaVMInspect", [] { Reset(); });
    _startData.reset();
    FullGC(vm, false);
    _startData = Engine::Lua::LeakChecker::Snapshot(vm);
    Engine::Log::Info(fmt::format("Start, table count:{}", _startData->PotentialLeakCount()));
}

void LuaVMInspect::MemoryLeakCheck() {
    MemoryLeakCheck(HostVm());
}

void LuaVMInspect::MemoryLeakCheck(Engine::Lua::Vm& vm) {
    FullGC(vm, false);
    // Without a snapshot the comparison is against an empty one: nothing counts as grown.
    _diffData = Engine::Lua::LeakChecker::Compare(
        vm, _startData ? *_startData : Engine::Lua::LeakSnapshot{});
}

std::string LuaVMInspect::MemoryLeakReport() {
    const Engine::Lua::LeakComparison diff = _diffData.value_or(Engine::Lua::LeakComparison{});
    Engine::Log::Info(fmt::format("may leak table count:{}", diff.PotentialLeakCount()));
    return Engine::Lua::LeakChecker::Report(diff, kReportDepth);
}

void LuaVMInspect::DumpLuaFunRefByHost(Engine::Lua::Vm& vm) {
    vm.DoString(kDumpHeldFunctions, "leak");
}

void LuaVMInspect::Reset() {
    _startData.reset();
    _diffData.reset();
}

}  // namespace Nexil
