// How JSON's null and its object/array distinction are represented on the Lua side.
#pragma once

#include <lua.hpp>

// The value of rapidjson.null. A light C function: every push of it compares equal, and no
// registry lookup is needed to produce or recognise it. Calling it returns itself.
int RapidjsonNull(lua_State* L);

bool IsRapidjsonNull(lua_State* L, int idx);

// A table is marked by the "__jsontype" field of its metatable ("object" or "array").
enum class RapidjsonMarker { kNone, kObject, kArray };

RapidjsonMarker ReadRapidjsonMarker(lua_State* L, int idx);

// Pushes the shared marker metatable of the state, creating it on first use, so every load of the
// module and every decoded table use the same two metatables.
void PushRapidjsonMarkerTable(lua_State* L, RapidjsonMarker marker);
