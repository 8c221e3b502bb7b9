#pragma once
// Host-to-Lua calls: the message handler that takes the traceback, and turning a failed
// protected call into a LuaException.

#include <lua.hpp>

namespace Engine::Lua::Detail {

// Message handler for lua_pcall: error text followed by the traceback.
int MessageHandler(lua_State* L);
// Takes the error at the top, restores the stack to `base` and throws LuaException.
[[noreturn]] void ThrowCallError(lua_State* L, int base, int status);
// Makes room for `slots` more values above `top` (throws std::runtime_error when the stack
// cannot grow). Lua keeps LUA_MINSTACK free slots above the base of the running function, so
// small pushes on a short stack need no check.
void GrowStack(lua_State* L, int slots);
inline void EnsureStack(lua_State* L, int top, int slots) {
    if (top + slots > LUA_MINSTACK) {
        GrowStack(L, slots);
    }
}

}  // namespace Engine::Lua::Detail
