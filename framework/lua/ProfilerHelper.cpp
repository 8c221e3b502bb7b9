/*
 * Supplies the memory and frame figures that scripts read beside their markers, and clears the
 * recorded marker names on reset.
 */
#include "framework/lua/ProfilerHelper.h"

#include "engine/core/Time.h"
#include "engine/lua/Vm.h"
#include "framework/lua/LuaAdapter.h"

namespace Nexil {

std::size_t ProfilerHelper::LuaMemory() {
    const Engine::Lua::Vm* vm = LuaAdapter::GetLuaEnv();
    return vm != nullptr ? vm->MemoryInUse() : 0;
}

std::int64_t ProfilerHelper::FrameCount() {
    return Engine::Time::frameCount;
}

void ProfilerHelper::Reset() {
    StrCache.clear();
    _sampleDepth = 0;
}

}  // namespace Nexil
