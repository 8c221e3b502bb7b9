#pragma once
// The scripts' profiling markers. This build records marker names only; the figures the
// engine has (Lua memory, frame count) are readable alongside.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Nexil {

class ProfilerHelper {
  public:
    static inline std::map<std::int32_t, std::string> StrCache;
    static inline std::int32_t _sampleDepth = 0;

    static void BeginSample(std::int32_t) {}
    // Records `name` under `id`, replacing an earlier name.
    static void BeginSample(std::int32_t id, const std::string& name) { StrCache[id] = name; }
    static void EndSample() {}
    static void StartProfileLua() {}
    static void StopProfileLua() {}

    // Bytes in use by the Lua host's VM (0 without one).
    static std::size_t LuaMemory();
    static std::int64_t FrameCount();

    static void Reset();
};

}  // namespace Nexil
