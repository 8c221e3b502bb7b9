/*
 * Turns a Lua value on the stack into JSON by recursive descent. Encode picks the compact or
 * indented writer, Value dispatches on the Lua type, and Table decides between array and object
 * before handing each element back to Value. Tables are read with raw access, so no metamethod
 * runs during the walk. The open tables are tracked in path_, and every step leaves the Lua stack
 * as it found it unless an error is raised.
 */
#include "engine/lua/modules/RapidjsonEncoder.h"

#include "engine/lua/modules/RapidjsonDouble.h"
#include "engine/lua/modules/RapidjsonMarker.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

RapidjsonEncoder::RapidjsonEncoder(lua_State* L, RapidjsonOptions options)
    : L_(L), options_(options) {}

void RapidjsonEncoder::Encode(int idx, rapidjson::StringBuffer& out) {
    // Made absolute because the walk pushes onto the stack, which would shift a relative index.
    idx = lua_absindex(L_, idx);
    if (options_.pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        Value(writer, idx);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        Value(writer, idx);
    }
}

template <class Writer>
void RapidjsonEncoder::Value(Writer& writer, int idx) {
    switch (lua_type(L_, idx)) {
        case LUA_TNIL:
            writer.Null();
            return;
        case LUA_TBOOLEAN:
            writer.Bool(lua_toboolean(L_, idx) != 0);
            return;
        case LUA_TNUMBER:
            // The two number subtypes stay distinct: integer 1 is written as 1, float 1.0 as 1.0.
            if (lua_isinteger(L_, idx)) {
                writer.Int64(lua_tointeger(L_, idx));
            } else {
                const double d = lua_tonumber(L_, idx);
                if (!std::isfinite(d)) {
                    luaL_error(L_, "cannot encode %s: JSON has no NaN or infinity",
                               lua_tostring(L_, idx));
                }
                char text[40];
                const std::string_view number = FormatRapidjsonDouble(d, text);
                writer.RawValue(number.data(), number.size(), rapidjson::kNumberType);
            }
            return;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L_, idx, &length);
            // The writer takes a SizeType, so a longer string would be cut by the cast below.
            if (length > std::numeric_limits<rapidjson::SizeType>::max()) {
                luaL_error(L_, "cannot encode a string of %I bytes",
                           static_cast<lua_Integer>(length));
            }
            writer.String(s, static_cast<rapidjson::SizeType>(length));
            return;
        }
        case LUA_TTABLE:
            Table(writer, idx);
            return;
        case LUA_TFUNCTION:
            if (IsRapidjsonNull(L_, idx)) {
                writer.Null();
                return;
            }
            break;
        default:
            break;
    }
    luaL_error(L_, "cannot encode a value of type '%s'", luaL_typename(L_, idx));
}

template <class Writer>
void RapidjsonEncoder::Table(Writer& writer, int idx) {
    const void* table = lua_topointer(L_, idx);
    // Only the tables currently open are searched, so a table referenced twice side by side is
    // written twice, while one that reaches itself raises an error.
    if (std::find(path_.begin(), path_.end(), table) != path_.end()) {
        luaL_error(L_, "cannot encode a table that contains itself");
    }
    if (path_.size() >= kMaxDepth) {
        luaL_error(L_, "cannot encode tables nested deeper than %d levels",
                   static_cast<int>(kMaxDepth));
    }
    // Reserved anew at each level. SortedObject is the hungriest, holding its key table, a key and
    // a value or key copy at once.
    luaL_checkstack(L_, 4, "cannot encode: Lua stack exhausted");
    path_.push_back(table);

    lua_Integer length = 0;
    bool array = false;
    // A marker overrides the content. A marked array takes its raw length, so an empty one gives
    // [] and a nil slot within that length gives null; a marked object keeps integer keys as text.
    // Only unmarked tables are examined by IsSequence.
    switch (ReadRapidjsonMarker(L_, idx)) {
        case RapidjsonMarker::kArray:
            array = true;
            length = static_cast<lua_Integer>(lua_rawlen(L_, idx));
            break;
        case RapidjsonMarker::kObject:
            break;
        case RapidjsonMarker::kNone:
            array = IsSequence(idx, length);
            break;
    }

    if (array) {
        writer.StartArray();
        for (lua_Integer i = 1; i <= length; ++i) {
            lua_rawgeti(L_, idx, i);
            Value(writer, lua_gettop(L_));
            lua_pop(L_, 1);
        }
        writer.EndArray();
    } else if (options_.sortKeys) {
        SortedObject(writer, idx);
    } else {
        Object(writer, idx);
    }
    path_.pop_back();
}

// Members come out in lua_next order, which Lua leaves unspecified.
template <class Writer>
void RapidjsonEncoder::Object(Writer& writer, int idx) {
    char scratch[40];
    writer.StartObject();
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
        const std::string_view key = KeyText(-2, scratch);
        // The key text is consumed before Value runs; it may lie in scratch, which the next
        // numeric key overwrites.
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        Value(writer, lua_gettop(L_));
        // Only the value is popped: lua_next needs the key on top to find its successor.
        lua_pop(L_, 1);
    }
    writer.EndObject();
}

template <class Writer>
void RapidjsonEncoder::SortedObject(Writer& writer, int idx) {
    struct Entry {
        std::string text;
        lua_Integer slot;
    };
    // The original keys are kept in a scratch table so each value can be fetched after sorting.
    lua_newtable(L_);
    const int keys = lua_gettop(L_);
    std::vector<Entry> entries;
    char scratch[40];
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
        lua_pop(L_, 1);
        const lua_Integer slot = static_cast<lua_Integer>(entries.size()) + 1;
        // Copied into a string because KeyText reuses scratch for the next numeric key.
        entries.push_back({std::string(KeyText(-1, scratch)), slot});
        lua_pushvalue(L_, -1);
        lua_rawseti(L_, keys, slot);
    }
    // Plain byte order, so the key 10 sorts before 9.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.text < b.text; });

    writer.StartObject();
    for (const Entry& entry : entries) {
        writer.Key(entry.text.data(), static_cast<rapidjson::SizeType>(entry.text.size()));
        // The original key is looked up rather than its text, since integer 1 and string "1" read
        // the same but are different keys. lua_rawget then replaces the key with its value.
        lua_rawgeti(L_, keys, entry.slot);
        lua_rawget(L_, idx);
        Value(writer, lua_gettop(L_));
        lua_pop(L_, 1);
    }
    writer.EndObject();
    lua_pop(L_, 1);
}

// Keys are distinct, so when all are positive integers and their count equals the largest, they
// are exactly 1..n. Keys 1, 2, 4 give count 3 and max 4, hence an object. Length may be set even
// when the result is false; Table ignores it then.
bool RapidjsonEncoder::IsSequence(int idx, lua_Integer& length) {
    lua_Integer count = 0;
    lua_Integer max = 0;
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
        lua_pop(L_, 1);
        if (!lua_isinteger(L_, -1) || lua_tointeger(L_, -1) <= 0) {
            // Drops the key of the abandoned walk, leaving the stack balanced.
            lua_pop(L_, 1);
            return false;
        }
        ++count;
        max = std::max(max, lua_tointeger(L_, -1));
    }
    // length keeps the zero set by the caller, so a true result here writes an empty array.
    if (count == 0) {
        return options_.emptyTableAsArray;
    }
    length = count;
    return count == max;
}

// The view points into the Lua string or into scratch, so it holds only while the key stays alive
// and until scratch is reused.
std::string_view RapidjsonEncoder::KeyText(int idx, char (&scratch)[40]) {
    switch (lua_type(L_, idx)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L_, idx, &length);
            if (length > std::numeric_limits<rapidjson::SizeType>::max()) {
                luaL_error(L_, "cannot encode a key of %I bytes", static_cast<lua_Integer>(length));
            }
            return {s, length};
        }
        case LUA_TNUMBER: {
            // Formatted here: lua_tolstring would turn the key itself into a string and break
            // the table walk.
            if (!lua_isinteger(L_, idx)) {
                const double d = lua_tonumber(L_, idx);
                if (!std::isfinite(d)) {
                    luaL_error(L_, "cannot encode key %f: JSON has no NaN or infinity", d);
                }
                return FormatRapidjsonDouble(d, scratch);
            }
            const char* end =
                std::to_chars(scratch, scratch + sizeof scratch, lua_tointeger(L_, idx)).ptr;
            return {scratch, static_cast<size_t>(end - scratch)};
        }
        default:
            luaL_error(L_, "cannot encode a table key of type '%s'", luaL_typename(L_, idx));
            return {};
    }
}
