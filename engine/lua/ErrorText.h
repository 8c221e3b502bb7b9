#pragma once
// Raising Lua errors from host code. Lua is built as C++ here, so lua_error throws and unwinds
// the host frames in between (their destructors run).

#include <lua.hpp>

#include <exception>
#include <string_view>

namespace Engine::Lua {

// Raises the exact text as the Lua error value (no position prefix).
[[noreturn]] void RaiseError(lua_State* L, std::string_view message);
// Raises a host exception's what() as a Lua error.
[[noreturn]] int RaiseException(lua_State* L, const std::exception& e);
// The error value at `index` as text; replaces a non-string value in place with its text (a
// __tostring metamethod is honoured).
std::string_view ErrorValueText(lua_State* L, int index);

}  // namespace Engine::Lua
