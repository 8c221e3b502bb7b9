/*
 * Splits error handling for protected calls in two: the handler joins message and traceback while
 * the failing frames still exist, and ThrowCallError later separates them and restores the stack.
 */
#include "engine/lua/Call.h"

#include <stdexcept>
#include <string>

#include "engine/lua/ErrorText.h"
#include "engine/lua/LuaException.h"

namespace Engine::Lua::Detail {

namespace {
constexpr std::string_view kTracebackMark = "\nstack traceback:";
}

int MessageHandler(lua_State* L) {
    const std::string message(ErrorValueText(L, 1));
    // Level 1 leaves the handler itself out of the traceback.
    luaL_traceback(L, L, message.c_str(), 1);
    return 1;
}

void ThrowCallError(lua_State* L, int base, int status) {
    size_t length = 0;
    const char* s = lua_tolstring(L, -1, &length);
    std::string text = s != nullptr
                           ? std::string(s, length)
                           : std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    // Only after the copy above, since popping the value may let Lua free the characters.
    lua_settop(L, base);
    // Lua does not run the handler for memory errors, so there is no traceback.
    if (status == LUA_ERRMEM) {
        throw LuaException(std::move(text), {});
    }
    // The last mark is the handler's own; the message may already contain one from a nested call.
    const auto mark = text.rfind(kTracebackMark);
    if (mark == std::string::npos) {
        throw LuaException(std::move(text), {});
    }
    std::string traceback = text.substr(mark + 1);
    text.resize(mark);
    throw LuaException(std::move(text), std::move(traceback));
}

void GrowStack(lua_State* L, int slots) {
    if (lua_checkstack(L, slots) == 0) {
        throw std::runtime_error("Lua stack overflow");
    }
}

}  // namespace Engine::Lua::Detail
