// Script surface of the utilities. The inspection calls act on the VM that calls them.

#include "framework/lua/lua_device_utils.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/core/StateReset.h"
#include "engine/lua/Lua.h"
#include "engine/lua/Userdata.h"
#include "engine/lua/VmClasses.h"
#include "framework/lua/LuaUtils.h"
#include "framework/lua/LuaVMInspect.h"
#include "framework/lua/ProfilerHelper.h"

namespace Nexil {

namespace {

namespace Lua = Engine::Lua;

// Finds the VM that owns the calling state, so inspection calls from a script do not depend on
// which VM LuaAdapter currently holds.
Lua::Vm& Caller(lua_State* L) {
    return Lua::Vm::From(L);
}

// IsTypeOf(obj, cls): the object's own class, not a base, is `cls`.
int IsTypeOf(lua_State* L) {
    // A null header or a second argument that is not a table leaves the answer false instead of
    // raising a Lua error.
    const Lua::UserdataHeader* h = Lua::ToHeader(L, 1);
    bool same = false;
    if (h != nullptr && lua_istable(L, 2)) {
        // The class table lands on top of the stack, at -1, while index 2 still names the script's
        // argument. The raw comparison checks table identity without running an __eq metamethod,
        // and the pop removes the pushed table again.
        Caller(L).Classes().PushClassTable(L, h->cls);
        same = lua_rawequal(L, -1, 2) != 0;
        lua_pop(L, 1);
    }
    lua_pushboolean(L, same);
    return 1;
}

// Enumerations are integers in Lua, so their text form is the number's.
int ObjectToString(lua_State* L) {
    // Pushes the text on the stack and honours a __tostring metamethod, so an object can supply
    // its own form; the number 3 gives "3".
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// Takes a wider integer so that the range can be checked before narrowing. Without the check
// 0x12702 would be cut to 0x2702 and wrongly reported as a dingbat.
bool BeEmoji(std::int32_t codeUnit) {
    if (codeUnit < 0 || codeUnit > 0xFFFF) {
        throw std::out_of_range("addedChar must be one UTF-16 code unit (0..65535)");
    }
    return LuaUtils::BeEmoji(static_cast<char16_t>(codeUnit));
}

void RegisterUtils() {
    using U = LuaUtils;
    // The raw entries read their arguments from the Lua stack themselves. GetMacAddress is
    // overloaded, so a lambda picks the version without arguments, and BeEmoji goes through the
    // range-checking wrapper above.
    Lua::Class<U>("Nexil.LuaUtils")
        .StaticMethod("RuntimeType", &U::RuntimeType, {"isEditor", "isAndroid", "isIos"})
        .RawStatic("IsTypeOf", &IsTypeOf)
        .StaticMethod("IsRegMatch", &U::IsRegMatch, {"str", "pattern"})
        .RawStatic("ObjectToString", &ObjectToString)
        .StaticMethod("EnumToInt", &U::EnumToInt, {"e"})
        .StaticMethod("ShowEditorTip", &U::ShowEditorTip, {"msg", "viewName", "duration"})
        .StaticMethod("GetHostAddresses", &U::GetHostAddresses, {"address"})
        .StaticMethod("GetAndroidID", &U::GetAndroidID)
        .StaticMethod("GetIDFV", &U::GetIDFV)
        .StaticMethod("GetDeviceIDSafe", &U::GetDeviceIDSafe)
        .StaticMethod("GetMacAddress", [] { return LuaUtils::GetMacAddress(); })
        .StaticMethod("BeEmoji", &BeEmoji, {"addedChar"})
        .StaticMethod("GetCountryCode", &U::GetCountryCode);
}

// The leak check is a sequence: StartMemoryLeakCheck stores a snapshot, MemoryLeakCheck compares
// against it, and MemoryLeakReport formats the stored comparison. Snapshot and comparison are
// static, so all three steps should come from the same VM.
void RegisterInspect() {
    using I = LuaVMInspect;
    Lua::Class<I>("Nexil.LuaVMInspect")
        .StaticMethod("ResourcesUnloadUnusedAssets", &I::ResourcesUnloadUnusedAssets)
        .StaticMethod("UnloadUnusedAssets", &I::UnloadUnusedAssets)
        .StaticMethod("ManagedGC", &I::ManagedGC, {"wait"})
        .StaticMethod("LuaGC", [](lua_State* L) { I::LuaGC(Caller(L)); })
        .StaticMethod("FullGC", [](lua_State* L, bool wait) { I::FullGC(Caller(L), wait); },
                      {"wait"})
        .StaticMethod("StartMemoryLeakCheck",
                      [](lua_State* L) { I::StartMemoryLeakCheck(Caller(L)); })
        .StaticMethod("MemoryLeakCheck", [](lua_State* L) { I::MemoryLeakCheck(Caller(L)); })
        .StaticMethod("MemoryLeakReport", &I::MemoryLeakReport)
        // Scripts have no VM handle: the calling VM is the one inspected.
        .StaticMethod("DumpLuaFunRefByHost",
                      [](lua_State* L) { I::DumpLuaFunRefByHost(Caller(L)); });
}

void RegisterProfiler() {
    using P = ProfilerHelper;
    // The two BeginSample lambdas each select one C++ overload, with or without a name. Memory and
    // frame count are passed as doubles, which hold whole numbers exactly up to 2^53.
    Lua::Class<P>("Nexil.ProfilerHelper")
        .StaticMethod("BeginSample", [](std::int32_t id) { P::BeginSample(id); }, {"id"})
        .StaticMethod("BeginSample",
                      [](std::int32_t id, const std::string& name) { P::BeginSample(id, name); },
                      {"id", "name"})
        .StaticMethod("EndSample", &P::EndSample)
        .StaticMethod("StartProfileLua", &P::StartProfileLua)
        .StaticMethod("StopProfileLua", &P::StopProfileLua)
        .StaticMethod("GetSampleName",
                      [](std::int32_t id) {
                          // Uses find because operator[] would insert an empty name for each
                          // unknown id; such an id gives "" and leaves the map unchanged.
                          auto it = P::StrCache.find(id);
                          return it != P::StrCache.end() ? it->second : std::string();
                      },
                      {"id"})
        .StaticProperty("LuaMemory", [] { return static_cast<double>(P::LuaMemory()); })
        .StaticProperty("FrameCount", [] { return static_cast<double>(P::FrameCount()); });
}

}  // namespace

// The flag lets the body complete once; if a registration throws, the flag stays unset and the
// next call runs it again from the start.
void RegisterLuaUtils() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterUtils();
        RegisterInspect();
        RegisterProfiler();
        // Marker names and leak results live in static members and would outlast a VM, so both are
        // cleared through the engine's reset hooks.
        Engine::StateReset::Register("Nexil::ProfilerHelper", [] { ProfilerHelper::Reset(); });
        Engine::StateReset::Register("Nexil::LuaVMInspect", [] { LuaVMInspect::Reset(); });
    });
}

}  // namespace Nexil
