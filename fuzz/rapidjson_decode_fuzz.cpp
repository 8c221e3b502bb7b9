// Decodes arbitrary bytes with the "rapidjson" Lua module and re-encodes whatever decoded: the
// re-encoded text must decode again and encode to the same text.
#include "engine/lua/modules/LuaModules.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kCheck = R"(
local json = require 'rapidjson'
return function(text)
    local value = json.decode(text)
    if value == nil then
        return
    end
    local once = json.encode(value, {sort_keys = true})
    local decoded, err = json.decode(once)
    if decoded == nil then
        error('re-encoded text does not decode: ' .. err .. ' in ' .. once)
    end
    local again = json.encode(decoded, {sort_keys = true})
    assert(once == again, 'encoding is not stable: ' .. once .. ' then ' .. again)
end
)";

struct StateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

void Fail(lua_State* L) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
}

// One state for the whole run; the check function stays at stack index 1.
lua_State* State() {
    static const std::unique_ptr<lua_State, StateCloser> state = [] {
        std::unique_ptr<lua_State, StateCloser> owned(luaL_newstate());
        lua_State* L = owned.get();
        luaL_openlibs(L);
        luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(L, luaopen_rapidjson);
        lua_setfield(L, -2, "rapidjson");
        lua_pop(L, 1);
        if (luaL_dostring(L, kCheck) != LUA_OK) {
            Fail(L);
        }
        return owned;
    }();
    return state.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    lua_pushvalue(L, 1);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        Fail(L);
    }
    return 0;
}
