#include "engine/lua/modules/RapidjsonMarker.h"

#include <cstring>

namespace {

constexpr const char* kJsonTypeField = "__jsontype";

}  // namespace

int RapidjsonNull(lua_State* L) {
    lua_pushcfunction(L, RapidjsonNull);
    return 1;
}

bool IsRapidjsonNull(lua_State* L, int idx) {
    return lua_tocfunction(L, idx) == RapidjsonNull;
}

RapidjsonMarker ReadRapidjsonMarker(lua_State* L, int idx) {
    // Nothing is pushed when the field is absent, so this path has nothing to pop.
    if (luaL_getmetafield(L, idx, kJsonTypeField) == LUA_TNIL) {
        return RapidjsonMarker::kNone;
    }
    RapidjsonMarker marker = RapidjsonMarker::kNone;
    // Checked first because lua_tostring would also accept a number.
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* type = lua_tostring(L, -1);
        if (std::strcmp(type, "object") == 0) {
            marker = RapidjsonMarker::kObject;
        } else if (std::strcmp(type, "array") == 0) {
            marker = RapidjsonMarker::kArray;
        }
    }
    lua_pop(L, 1);
    return marker;
}

void PushRapidjsonMarkerTable(lua_State* L, RapidjsonMarker marker) {
    const bool object = marker == RapidjsonMarker::kObject;
    const char* key = object ? "nexil.rapidjson.object" : "nexil.rapidjson.array";
    if (lua_getfield(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) {
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, object ? "object" : "array");
    lua_setfield(L, -2, kJsonTypeField);
    // lua_setfield pops what it stores; the copy leaves the table on the stack for the caller, as
    // the cached path does.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}
