#pragma once
// Collections on both sides of the VM boundary, the table-growth leak check and the list of
// Lua functions that host callables still hold. Class-wide, main thread.
//
// The operations without a VM argument work on the Lua host's VM and throw without one.

#include <optional>
#include <string>

#include "engine/lua/LeakChecker.h"

namespace Engine::Lua {
class Vm;
}

namespace Nexil {

class LuaVMInspect {
  public:
    static inline std::optional<Engine::Lua::LeakSnapshot> _startData;
    static inline std::optional<Engine::Lua::LeakComparison> _diffData;

    static void ResourcesUnloadUnusedAssets();
    static void UnloadUnusedAssets();
    // Host handles release their Lua references when they are destroyed, so there is no host
    // heap to collect; the released references wait for the VM tick of LuaGC.
    static void ManagedGC(bool wait);
    static void LuaGC();
    static void LuaGC(Engine::Lua::Vm& vm);
    static void FullGC(bool wait);
    static void FullGC(Engine::Lua::Vm& vm, bool wait);

    static void StartMemoryLeakCheck();
    static void StartMemoryLeakCheck(Engine::Lua::Vm& vm);
    static void MemoryLeakCheck();
    static void MemoryLeakCheck(Engine::Lua::Vm& vm);
    static std::string MemoryLeakReport();

    // Prints (to the log) one line per held function: "---------key:<ref>--<source>: line <n>".
    static void DumpLuaFunRefByHost(Engine::Lua::Vm& vm);

    // Drops the snapshot and the comparison (they belong to one VM).
    static void Reset();
};

}  // namespace Nexil
