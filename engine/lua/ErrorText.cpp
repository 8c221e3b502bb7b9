/*
 * Turns host failures into Lua errors by pushing their text and throwing, and turns an error value
 * on the stack into readable text.
 */
#include "engine/lua/ErrorText.h"

namespace Engine::Lua {

void RaiseError(lua_State* L, std::string_view message) {
    lua_pushlstring(L, message.data(), message.size());
    lua_error(L);
    __builtin_unreachable();
}

int RaiseException(lua_State* L, const std::exception& e) {
    lua_pushstring(L, e.what());
    lua_error(L);
    __builtin_unreachable();
}

std::string_view ErrorValueText(lua_State* L, int index) {
    size_t length = 0;
    if (const char* s = lua_tolstring(L, index, &length); s != nullptr) {
        return {s, length};
    }
    // Made absolute before luaL_callmeta pushes its result, so lua_replace still hits the original
    // slot; with one value on the stack, -1 becomes 1.
    index = lua_absindex(L, index);
    if (luaL_callmeta(L, index, "__tostring")) {
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_replace(L, index);
            const char* t = lua_tolstring(L, index, &length);
            return {t, length};
        }
        lua_pop(L, 1);
    }
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, index));
    lua_replace(L, index);
    const char* t = lua_tolstring(L, index, &length);
    return {t, length};
}

}  // namespace Engine::Lua
