// "pb.unsafe": decode and slice bytes that the host already holds, without copying them into
// a Lua string first. The caller guarantees the address stays valid for the call (decode) or
// for as long as the slice is used.
//
//   unsafe.decode(type, address, length) -> table     address is a light userdata
//   unsafe.slice(address, length)         -> pb.slice cursor
#include "engine/lua/modules/LuaModules.h"
#include "engine/lua/modules/LuaPbSlice.h"
#include "engine/lua/modules/PbDecoder.h"
#include "engine/lua/modules/PbState.h"

namespace {

const char* CheckAddress(lua_State* L, int arg, size_t& size) {
    luaL_checktype(L, arg, LUA_TLIGHTUSERDATA);
    const auto* data = static_cast<const char*>(lua_touserdata(L, arg));
    lua_Integer length = luaL_checkinteger(L, arg + 1);
    if (length < 0) {
        luaL_argerror(L, arg + 1, "negative length");
    }
    if (data == nullptr && length > 0) {
        luaL_argerror(L, arg, "null address");
    }
    size = static_cast<size_t>(length);
    return data != nullptr ? data : "";
}

int Decode(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbType& type = PbState::CheckType(L, 1);
    size_t size = 0;
    const char* data = CheckAddress(L, 2, size);
    PbBusyScope busy(state);
    PbDecoder(L, state).Decode(type, data, size);
    return 1;
}

int Slice(lua_State* L) {
    size_t size = 0;
    const char* data = CheckAddress(L, 1, size);
    LuaPbPushSlice(L, data, size, 0);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"decode", Decode},
    {"slice", Slice},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_pb_unsafe(lua_State* L) {
    luaL_newlibtable(L, kFunctions);
    PbState::PushUpvalues(L);
    luaL_setfuncs(L, kFunctions, 2);
    return 1;
}
