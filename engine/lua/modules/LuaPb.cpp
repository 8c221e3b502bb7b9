// "pb": protobuf messages as Lua tables.
//
//   pb.load(bytes)               serialised FileDescriptorSet -> true, pos | false, pos, message
//   pb.loadfile(path)            the same, from a file
//   pb.encode(type, table)       -> bytes
//   pb.decode(type [, bytes | slice [, offset [, length]]]) -> table
//   pb.clear([type])             forget one type or all of them
//   pb.type(name)                -> full name, base name, "message" | "enum" | "map"
//   pb.types()                   iterator of the same triples
//   pb.field(type, name | number) -> name, number, type, default, label, oneof name, oneof index
//   pb.fields(type)              iterator of the same
//   pb.enum(type, name | number) -> number | name
//   pb.defaults(type [, table | nil]) -> the defaults table (or set / drop a custom one)
//   pb.option(name)              see PbOptions
//   pb.tohex(bytes [, i [, j]])  "0A 03 61 62 63";  pb.fromhex(text) -> bytes
//
// Type names are accepted with or without the leading dot; 64-bit values are Lua integers.
#include "engine/lua/modules/LuaModules.h"
#include "engine/lua/modules/LuaPbSlice.h"
#include "engine/lua/modules/PbDecoder.h"
#include "engine/lua/modules/PbEncoder.h"
#include "engine/lua/modules/PbState.h"

#include <fstream>
#include <iterator>
#include <string>

namespace gpb = google::protobuf;

namespace {

// Lends the state's encode buffer to one call, so repeated encodes reuse its capacity.
class BufferLease {
  public:
    explicit BufferLease(std::string& home) : home_(home) {
        // Takes the string out of the state and leaves an empty one behind, so a nested lease
        // would fill a separate buffer and not overwrite this one. Clearing drops the bytes of the
        // last encode.
        out.swap(home_);
        out.clear();
    }
    ~BufferLease() {
        // A buffer whose capacity grew past 1 MiB is not handed back and is freed with the lease,
        // so one huge message does not hold its memory for as long as the state lives.
        if (out.capacity() <= kKeepLimit) {
            home_.swap(out);
        }
    }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;

    std::string out;

  private:
    static constexpr size_t kKeepLimit = 1 << 20;
    std::string& home_;
};

// Gives load and loadfile the same results: two values on success and three on failure, with the
// position pushed in both cases.
int PushLoadResult(lua_State* L, bool ok, size_t offset, const std::string& error) {
    lua_pushboolean(L, ok);
    lua_pushinteger(L, static_cast<lua_Integer>(offset));
    if (ok) {
        return 2;
    }
    lua_pushlstring(L, error.data(), error.size());
    return 3;
}

int Load(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    size_t offset = 0;
    std::string error;
    // The string stays at stack index 1 during the load, so Lua cannot collect it while data
    // points into it.
    bool ok = PbState::Get(L).Load(L, data, size, offset, error);
    return PushLoadResult(L, ok, offset, error);
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    // Binary mode keeps line ending translation on Windows from changing the descriptor bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that cannot be opened is reported through return values, in the same form as
        // bytes that fail to load, and does not raise a Lua error.
        return PushLoadResult(L, false, 0, std::string("cannot open '") + path + "'");
    }
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return PushLoadResult(L, false, 0, std::string("cannot read '") + path + "'");
    }
    size_t offset = 0;
    std::string error;
    bool ok = PbState::Get(L).Load(L, bytes.data(), bytes.size(), offset, error);
    return PushLoadResult(L, ok, offset, error);
}

int Encode(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbType& type = PbState::CheckType(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    // Both scopes open after the argument checks, so an unknown type or a second argument that is
    // not a table raises its error before either is held.
    PbBusyScope busy(state);
    BufferLease buffer(state.buffer);
    PbEncoder(L, state, buffer.out).Encode(type, 2);
    // Copies the bytes into a Lua string, so the buffer is free to go back to the state when the
    // function ends.
    lua_pushlstring(L, buffer.out.data(), buffer.out.size());
    return 1;
}

int Decode(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbType& type = PbState::CheckType(L, 1);
    // A slice supplies what it has left and a string its whole content. A missing or nil argument
    // leaves the size at 0, which protobuf treats as a valid message with no fields set.
    const char* data = "";
    size_t size = 0;
    if (PbSlice* slice = LuaPbTestSlice(L, 2)) {
        data = slice->Current();
        size = slice->Remaining();
    } else if (!lua_isnoneornil(L, 2)) {
        data = luaL_checklstring(L, 2, &size);
    }
    lua_Integer offset = luaL_optinteger(L, 3, 1);
    // Offsets count from 1, and one past the end is allowed: with 5 bytes, 6 leaves an empty rest
    // and 7 is refused. Negative offsets do not count from the end. Testing for less than 1 first
    // keeps a negative number out of the unsigned cast.
    if (offset < 1 || static_cast<size_t>(offset - 1) > size) {
        return luaL_argerror(L, 3, "offset out of the data");
    }
    size_t rest = size - static_cast<size_t>(offset - 1);
    lua_Integer length = luaL_optinteger(L, 4, static_cast<lua_Integer>(rest));
    // The length may not exceed what follows the offset. With 10 bytes and offset 4 the rest is 7,
    // so 0 to 7 is accepted and 8 raises an error.
    if (length < 0 || static_cast<size_t>(length) > rest) {
        return luaL_argerror(L, 4, "length out of the data");
    }
    PbBusyScope busy(state);
    PbDecoder(L, state).Decode(type, data + (offset - 1), static_cast<size_t>(length));
    return 1;
}

// Without a name it drops everything and returns nothing; with one it returns a boolean from
// ClearType.
int Clear(lua_State* L) {
    PbState& state = PbState::Get(L);
    if (lua_isnoneornil(L, 1)) {
        state.ClearAll(L);
        return 0;
    }
    size_t size = 0;
    const char* name = luaL_checklstring(L, 1, &size);
    lua_pushboolean(L, state.ClearType(L, std::string_view(name, size)));
    return 1;
}

// "a.b.Item" gives "Item", and a name without a dot is returned whole. The view points into its
// argument and must not outlive it.
std::string_view BaseName(std::string_view fullName) {
    size_t dot = fullName.rfind('.');
    return dot == std::string_view::npos ? fullName : fullName.substr(dot + 1);
}

int PushTypeInfo(lua_State* L, const std::string& fullName, const char* kind) {
    lua_pushlstring(L, fullName.data(), fullName.size());
    std::string_view base = BaseName(fullName);
    lua_pushlstring(L, base.data(), base.size());
    lua_pushstring(L, kind);
    return 3;
}

// Messages are looked up before enums. An unknown name returns no values and raises no error, so
// scripts can use this to test whether a type exists.
int Type(lua_State* L) {
    PbState& state = PbState::Get(L);
    size_t size = 0;
    const char* name = luaL_checklstring(L, 1, &size);
    if (const PbType* t = state.FindType(std::string_view(name, size))) {
        return PushTypeInfo(L, t->fullName, t->isMap ? "map" : "message");
    }
    if (const PbEnum* e = state.FindEnum(std::string_view(name, size))) {
        return PushTypeInfo(L, e->fullName, "enum");
    }
    return 0;
}

// Upvalues: 1 state, 2 types table (unused here), 3 position.
int TypesNext(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbSchema* schema = state.Schema();
    // One position runs over both lists: with 3 types and 2 enums, 0 to 2 are types, and 3 and 4
    // are the enums at index 0 and 1. Without a schema both counts are 0 and the loop ends at
    // once.
    auto pos = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3)));
    size_t typeCount = schema != nullptr ? schema->Types().size() : 0;
    size_t enumCount = schema != nullptr ? schema->Enums().size() : 0;
    for (; pos < typeCount + enumCount; ++pos) {
        const std::string& name = pos < typeCount ? schema->Types()[pos].fullName
                                                  : schema->Enums()[pos - typeCount].fullName;
        // Skips names dropped with pb.clear(name).
        if (pos < typeCount ? state.FindType(name) == nullptr : state.FindEnum(name) == nullptr) {
            continue;
        }
        // Saved before returning, so the next step resumes after this entry. The position lives in
        // the closure, which lets several iterators run independently.
        lua_pushinteger(L, static_cast<lua_Integer>(pos + 1));
        lua_replace(L, lua_upvalueindex(3));
        if (pos < typeCount) {
            return PushTypeInfo(L, name, schema->Types()[pos].isMap ? "map" : "message");
        }
        return PushTypeInfo(L, name, "enum");
    }
    return 0;
}

// Hands on the library's two shared upvalues in their usual places, followed by a position that
// starts at 0.
int Types(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, TypesNext, 3);
    return 1;
}

// For message and enum fields protobuf's own type_name() gives just the kind, such as "message",
// so the linked types are tried first and only scalar fields reach the last line.
const char* TypeNameOf(const PbField& f) {
    if (f.message != nullptr) {
        return f.message->fullName.c_str();
    }
    if (f.enumType != nullptr) {
        return f.enumType->fullName.c_str();
    }
    return f.descriptor->type_name();
}

int PushFieldInfo(lua_State* L, const PbState& state, const PbField& f) {
    const gpb::FieldDescriptor* fd = f.descriptor;
    lua_pushlstring(L, f.name.data(), f.name.size());
    lua_pushinteger(L, f.number);
    lua_pushstring(L, TypeNameOf(f));
    // A default is reported only when the .proto states one; the implicit zero of other fields
    // shows up as nil.
    if (fd->has_default_value()) {
        state.PushFieldDefault(L, f);
    } else {
        lua_pushnil(L);
    }
    // Packed is tested first because a packed field is also repeated and would otherwise be
    // reported as that.
    lua_pushstring(L, f.packed            ? "packed"
                      : f.repeated        ? "repeated"
                      : fd->is_required() ? "required"
                                          : "optional");
    // Protobuf wraps a proto3 optional field in a synthetic oneof, which this call leaves out, so
    // such a field returns five values. The index is shifted to start at 1 for Lua.
    if (const gpb::OneofDescriptor* o = fd->real_containing_oneof()) {
        lua_pushstring(L, o->name().c_str());
        lua_pushinteger(L, o->index() + 1);
        return 7;
    }
    return 5;
}

const PbField* FindField(lua_State* L, const PbType& type, int arg) {
    // Checks the actual Lua type, so the string "7" is looked up as a name and not as field 7.
    if (lua_type(L, arg) == LUA_TNUMBER) {
        lua_Integer n = luaL_checkinteger(L, arg);
        // The upper bound is the highest field number protobuf allows. Checking the range before
        // the cast keeps 2^32 + 1 from wrapping round to field 1.
        return n > 0 && n <= 0x1FFFFFFF ? type.Find(static_cast<uint32_t>(n)) : nullptr;
    }
    size_t size = 0;
    const char* name = luaL_checklstring(L, arg, &size);
    return type.Find(std::string_view(name, size));
}

int Field(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbType& type = PbState::CheckType(L, 1);
    const PbField* f = FindField(L, type, 2);
    return f != nullptr ? PushFieldInfo(L, state, *f) : 0;
}

// Upvalues: 1 state, 2 types table, 3 type name, 4 position. The type is looked up on every
// step so a reload during the loop cannot leave it pointing at a dropped schema.
int FieldsNext(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbType& type = PbState::CheckType(L, lua_upvalueindex(3));
    auto pos = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(4)));
    // Compared with the type as it is now, so the loop ends early if a reload left it with fewer
    // fields.
    if (pos >= type.fields.size()) {
        return 0;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(pos + 1));
    lua_replace(L, lua_upvalueindex(4));
    // Declaration order, as the .proto lists them.
    const gpb::FieldDescriptor* fd = type.descriptor->field(static_cast<int>(pos));
    // Goes from the declaration index through the field number to the entry, so the order of
    // type.fields does not matter. It relies on the type having an entry for each field of its
    // descriptor.
    return PushFieldInfo(L, state, *type.Find(static_cast<uint32_t>(fd->number())));
}

int Fields(lua_State* L) {
    // Called for its check alone, so a bad type raises its error here and not at the first step of
    // the loop.
    PbState::CheckType(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, FieldsNext, 4);
    return 1;
}

int Enum(lua_State* L) {
    PbState& state = PbState::Get(L);
    size_t size = 0;
    const char* name = luaL_checklstring(L, 1, &size);
    const PbEnum* e = state.FindEnum(std::string_view(name, size));
    if (e == nullptr) {
        // An unknown enum raises an error, while an unknown value inside a known enum returns
        // nothing.
        return luaL_error(L, "unknown enum '%s'", name);
    }
    if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_Integer n = luaL_checkinteger(L, 2);
        // The second test rejects numbers that do not fit 32 bits: 2^32 + 1 narrows to 1 and may
        // find a value, but differs from it.
        if (e->descriptor->FindValueByNumber(static_cast<int>(n)) == nullptr ||
            n != static_cast<int32_t>(n)) {
            return 0;
        }
        state.PushEnumName(L, *e, static_cast<int32_t>(n));
        return 1;
    }
    const gpb::EnumValueDescriptor* v = e->descriptor->FindValueByName(luaL_checkstring(L, 2));
    if (v == nullptr) {
        return 0;
    }
    lua_pushinteger(L, v->number());
    return 1;
}

int Defaults(lua_State* L) {
    PbState& state = PbState::Get(L);
    const PbType& type = PbState::CheckType(L, 1);
    // The argument count tells a missing argument from an explicit nil: defaults(type) only reads,
    // while defaults(type, nil) passes index 0 to drop the custom table. Either way the table now
    // in force is returned.
    if (lua_gettop(L) >= 2) {
        if (lua_isnil(L, 2)) {
            state.SetDefaults(L, type, 0);
        } else {
            luaL_checktype(L, 2, LUA_TTABLE);
            state.SetDefaults(L, type, 2);
        }
    }
    state.PushDefaults(L, type);
    return 1;
}

int Option(lua_State* L) {
    PbState& state = PbState::Get(L);
    const char* name = luaL_checkstring(L, 1);
    if (!state.options.Apply(name)) {
        return luaL_argerror(L, 1, lua_pushfstring(L, "invalid option '%s'", name));
    }
    // Reached only when Apply accepted the name, since an invalid option raises its error above.
    state.OptionsChanged(L);
    return 0;
}

int ToHex(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    lua_Integer j = luaL_optinteger(L, 3, static_cast<lua_Integer>(size));
    auto n = static_cast<lua_Integer>(size);
    // Negative positions count from the end, as in string.sub: with 5 bytes, -2 becomes 4. Both
    // ends are then clamped to the data, and a start beyond the end gives an empty string.
    i = i < 0 ? n + i + 1 : i;
    j = j < 0 ? n + j + 1 : j;
    i = i < 1 ? 1 : i;
    j = j > n ? n : j;
    static const char kDigits[] = "0123456789ABCDEF";
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (lua_Integer k = i; k <= j; ++k) {
        auto byte = static_cast<unsigned char>(data[k - 1]);
        if (k > i) {
            luaL_addchar(&b, ' ');
        }
        luaL_addchar(&b, kDigits[byte >> 4]);
        luaL_addchar(&b, kDigits[byte & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int FromHex(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // Holds the first digit of a pair, or -1 when none is waiting. Whitespace is skipped even
    // inside a pair, so "4 1" and "41" both give the byte 65.
    int high = -1;
    for (size_t k = 0; k < size; ++k) {
        char c = text[k];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        int digit = HexDigit(c);
        if (digit < 0) {
            return luaL_error(L, "invalid hex digit at position %I",
                              static_cast<lua_Integer>(k + 1));
        }
        if (high < 0) {
            high = digit;
        } else {
            luaL_addchar(&b, static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit left over has no partner, so the text is refused instead of being padded.
    if (high >= 0) {
        return luaL_error(L, "odd number of hex digits");
    }
    luaL_pushresult(&b);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"load", Load},     {"loadfile", LoadFile}, {"encode", Encode},     {"decode", Decode},
    {"clear", Clear},   {"type", Type},         {"types", Types},       {"field", Field},
    {"fields", Fields}, {"enum", Enum},         {"defaults", Defaults}, {"option", Option},
    {"tohex", ToHex},   {"fromhex", FromHex},   {nullptr, nullptr},
};

}  // namespace

int luaopen_pb(lua_State* L) {
    luaL_newlibtable(L, kFunctions);
    // Pushes the two values that luaL_setfuncs binds to every function and then pops, which leaves
    // the library table on top as the result. The count passed there must match what is pushed
    // here.
    PbState::PushUpvalues(L);
    luaL_setfuncs(L, kFunctions, 2);
    return 1;
}
