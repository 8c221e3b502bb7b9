// The script surface of the "rapidjson" module.
//
// Failures that come from the data a script was handed return nil plus a message: decode and
// load give the parser's reason and byte offset ("Invalid value. (12)"), load and dump the
// file error ("cannot open 'x.json': No such file or directory"). Misuse raises a Lua error:
// bad arguments, and values JSON cannot hold (functions, NaN, cycles, deeper than 1024).
#include "engine/lua/modules/LuaModules.h"
#include "engine/lua/modules/RapidjsonDecoder.h"
#include "engine/lua/modules/RapidjsonEncoder.h"
#include "engine/lua/modules/RapidjsonMarker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Every function gets the two marker metatables as upvalues.
constexpr int kObjectMeta = 1;
constexpr int kArrayMeta = 2;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

RapidjsonOptions ReadOptions(lua_State* L, int idx) {
    RapidjsonOptions options;
    if (lua_isnoneornil(L, idx)) {
        return options;
    }
    luaL_checktype(L, idx, LUA_TTABLE);
    const auto flag = [&](const char* name) {
        lua_getfield(L, idx, name);
        const bool set = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return set;
    };
    options.pretty = flag("pretty");
    options.sortKeys = flag("sort_keys");
    options.emptyTableAsArray = flag("empty_table_as_array");
    return options;
}

int PushFailure(lua_State* L, const char* what, const char* path, int error) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s '%s': %s", what, path, std::strerror(error));
    return 2;
}

int PushDecoded(lua_State* L, std::string_view text) {
    if (RapidjsonDecoder::Decode(L, text, lua_upvalueindex(kObjectMeta),
                                 lua_upvalueindex(kArrayMeta))) {
        return 1;
    }
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int Encode(lua_State* L) {
    luaL_checkany(L, 1);
    const RapidjsonOptions options = ReadOptions(L, 2);
    rapidjson::StringBuffer out;
    RapidjsonEncoder(L, options).Encode(1, out);
    lua_pushlstring(L, out.GetString(), out.GetSize());
    return 1;
}

int Decode(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    return PushDecoded(L, {text, length});
}

int Load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    File file(std::fopen(path, "rb"));
    if (!file) {
        return PushFailure(L, "cannot open", path, errno);
    }
    std::string text;
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, got);
    }
    if (std::ferror(file.get())) {
        return PushFailure(L, "cannot read", path, errno);
    }
    return PushDecoded(L, text);
}

int Dump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    const RapidjsonOptions options = ReadOptions(L, 3);
    // Encode first: a value that cannot be written must not truncate the file.
    rapidjson::StringBuffer out;
    RapidjsonEncoder(L, options).Encode(1, out);
    File file(std::fopen(path, "wb"));
    if (!file) {
        return PushFailure(L, "cannot open", path, errno);
    }
    const bool written =
        std::fwrite(out.GetString(), 1, out.GetSize(), file.get()) == out.GetSize();
    // Closing flushes; a full disk may only show up here.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        return PushFailure(L, "cannot write", path, errno);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// object([t]) / array([t]): marks t (or a new table) and returns it. A table that already has a
// metatable of its own is refused rather than stripped of it.
int Mark(lua_State* L, int meta) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_newtable(L);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        const bool ours = lua_rawequal(L, -1, lua_upvalueindex(kObjectMeta)) ||
                          lua_rawequal(L, -1, lua_upvalueindex(kArrayMeta));
        lua_pop(L, 1);
        if (!ours) {
            return luaL_argerror(L, 1, "table already has a metatable");
        }
    }
    lua_pushvalue(L, lua_upvalueindex(meta));
    lua_setmetatable(L, 1);
    return 1;
}

int Object(lua_State* L) {
    return Mark(L, kObjectMeta);
}

int Array(lua_State* L) {
    return Mark(L, kArrayMeta);
}

int IsMarked(lua_State* L, RapidjsonMarker marker) {
    lua_pushboolean(L, lua_type(L, 1) == LUA_TTABLE && ReadRapidjsonMarker(L, 1) == marker);
    return 1;
}

int IsObject(lua_State* L) {
    return IsMarked(L, RapidjsonMarker::kObject);
}

int IsArray(lua_State* L) {
    return IsMarked(L, RapidjsonMarker::kArray);
}

const luaL_Reg kFunctions[] = {
    {"encode", Encode},     {"decode", Decode},   {"load", Load},
    {"dump", Dump},         {"object", Object},   {"array", Array},
    {"isobject", IsObject}, {"isarray", IsArray}, {nullptr, nullptr},
};

}  // namespace

int luaopen_rapidjson(lua_State* L) {
    luaL_newlibtable(L, kFunctions);
    PushRapidjsonMarkerTable(L, RapidjsonMarker::kObject);
    PushRapidjsonMarkerTable(L, RapidjsonMarker::kArray);
    luaL_setfuncs(L, kFunctions, 2);
    lua_pushcfunction(L, RapidjsonNull);
    lua_setfield(L, -2, "null");
    return 1;
}
