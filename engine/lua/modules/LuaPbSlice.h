#pragma once

// The script face of PbSlice, shared by "pb.slice", "pb.unsafe" and pb.decode.

#include "engine/lua/modules/PbSlice.h"

#include <lua.hpp>

// Pushes a new slice userdata over the bytes. `owner` is the stack index of a value that keeps
// the bytes alive (the source string), or 0 when the caller vouches for their lifetime.
PbSlice& LuaPbPushSlice(lua_State* L, const char* data, size_t size, int owner);
// The slice at `index`, or null when the value is not one.
PbSlice* LuaPbTestSlice(lua_State* L, int index);
