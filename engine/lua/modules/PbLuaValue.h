#pragma once

// Conversions between Lua values and 64-bit protobuf integers.

#include "engine/lua/modules/PbOptions.h"

#include <lua.hpp>

#include <cstdint>

// Pushes a 64-bit value. In the string modes, values outside the 32-bit range become "#123" or
// "#0x7b" strings (the forms encode reads back); everything else is a Lua integer, uint64 values
// above the int64 range wrap the way Lua's own integers do.
void PbPushInt64(lua_State* L, uint64_t bits, bool isSigned, PbInt64Mode mode);

// Reads a Lua integer, an integral float or a string ("123", "-5", "0x1F", with an optional
// leading '#'). Returns false when the value is none of those.
bool PbToInt64(lua_State* L, int index, int64_t& value);

// Parses the string forms above; uint64 values above the int64 range wrap.
bool PbParseInt64(const char* text, size_t size, int64_t& value);
