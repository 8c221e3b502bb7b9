// "pb.slice": a read cursor over wire bytes.
//
//   local s = slice.new(bytes [, i [, j]])   -- view of bytes:sub(i, j)
//   s:unpack(fmt, ...)   -- reads values in the format letters below, returns them in order
//   s:enter()            -- reads a length prefix and narrows the view to the bytes it covers
//   s:enter(i, j)        -- narrows the view to positions i..j of the current view
//   s:leave([n])         -- back out n views (default 1); returns the slice and the new level
//   s:pos()  s:len()  #s  s:level()  s:result([i [, j]])
//
// Format letters:
//   v varint as raw integer     d fixed32 (unsigned)       q fixed64 (raw integer)
//   s length-delimited string   c<n> n bytes (n is the next extra argument)
//   b varint as boolean         f fixed32 as float         F fixed64 as double
//   i int32   j sint32 (zigzag)   u uint32   x fixed32   y sfixed32
//   I int64   J sint64 (zigzag)   U uint64   X fixed64   Y sfixed64
//   @ pushes the current position (1-based, within the view)
//   * moves to the position given by the next extra argument; + moves by that many bytes
// 64-bit letters I J U X Y follow the int64_as_* option. Reading past the end of the view is
// an error; positions are 1-based within the current view.
#include "engine/lua/modules/LuaPbSlice.h"
#include "engine/lua/modules/LuaModules.h"
#include "engine/lua/modules/PbLuaValue.h"
#include "engine/lua/modules/PbState.h"

#include <cstring>
#include <new>

namespace {

const char kSliceMeta[] = "pb.Slice";

PbSlice& CheckSlice(lua_State* L, int index) {
    return *static_cast<PbSlice*>(luaL_checkudata(L, index, kSliceMeta));
}

int SliceGc(lua_State* L) {
    CheckSlice(L, 1).~PbSlice();
    return 0;
}

// Start and end (0-based, exclusive) of the 1-based inclusive range i..j of a length.
bool RangeOf(lua_State* L, int first, lua_Integer size, size_t& from, size_t& to) {
    lua_Integer i = luaL_optinteger(L, first, 1);
    lua_Integer j = luaL_optinteger(L, first + 1, size);
    if (i < 0) {
        i = size + i + 1;
    }
    if (j < 0) {
        j = size + j + 1;
    }
    if (i < 1 || j > size || i > j + 1) {
        return false;
    }
    from = static_cast<size_t>(i - 1);
    to = static_cast<size_t>(j);
    return true;
}

int New(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    size_t from = 0;
    size_t to = 0;
    if (!RangeOf(L, 2, static_cast<lua_Integer>(size), from, to)) {
        return luaL_argerror(L, 2, "range out of bounds");
    }
    LuaPbPushSlice(L, data + from, to - from, 1);
    return 1;
}

[[noreturn]] void Truncated(lua_State* L, const PbSlice& s, char letter) {
    luaL_error(L, "truncated value for format '%c' at position %I of the slice", letter,
               static_cast<lua_Integer>(s.Pos() + 1));
    __builtin_unreachable();
}

int Unpack(lua_State* L) {
    PbSlice& s = CheckSlice(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    const PbInt64Mode mode = PbState::Get(L).options.int64Mode;
    int arg = 3;
    int pushed = 0;
    for (; *fmt != '\0'; ++fmt) {
        char letter = *fmt;
        if (letter == ' ' || letter == '\t' || letter == '\n') {
            continue;
        }
        luaL_checkstack(L, 2, "too many values to unpack");
        PbWireReader r = s.Reader();
        uint64_t v = 0;
        uint32_t v32 = 0;
        switch (letter) {
            case 'v':
            case 'b':
            case 'i':
            case 'j':
            case 'u':
            case 'I':
            case 'J':
            case 'U':
                if (!r.ReadVarint(v)) {
                    Truncated(L, s, letter);
                }
                break;
            case 'd':
            case 'f':
            case 'x':
            case 'y':
                if (!r.ReadFixed32(v32)) {
                    Truncated(L, s, letter);
                }
                break;
            case 'q':
            case 'F':
            case 'X':
            case 'Y':
                if (!r.ReadFixed64(v)) {
                    Truncated(L, s, letter);
                }
                break;
            default:
                break;
        }
        switch (letter) {
            case 'v':
            case 'q':
                lua_pushinteger(L, static_cast<lua_Integer>(v));
                break;
            case 'b':
                lua_pushboolean(L, v != 0);
                break;
            case 'i':
                lua_pushinteger(L, static_cast<int32_t>(v));
                break;
            case 'j': {
                auto u = static_cast<uint32_t>(v);
                lua_pushinteger(L, static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)));
                break;
            }
            case 'u':
                lua_pushinteger(L, static_cast<uint32_t>(v));
                break;
            case 'I':
            case 'Y':
                PbPushInt64(L, v, true, mode);
                break;
            case 'J':
                PbPushInt64(L, (v >> 1) ^ (~(v & 1) + 1), true, mode);
                break;
            case 'U':
            case 'X':
                PbPushInt64(L, v, false, mode);
                break;
            case 'd':
            case 'x':
                lua_pushinteger(L, v32);
                break;
            case 'y':
                lua_pushinteger(L, static_cast<int32_t>(v32));
                break;
            case 'f': {
                float f = 0;
                std::memcpy(&f, &v32, sizeof f);
                lua_pushnumber(L, f);
                break;
            }
            case 'F': {
                double d = 0;
                std::memcpy(&d, &v, sizeof d);
                lua_pushnumber(L, d);
                break;
            }
            case 's': {
                const char* data = nullptr;
                size_t size = 0;
                if (!r.ReadBytes(data, size)) {
                    Truncated(L, s, letter);
                }
                lua_pushlstring(L, data, size);
                break;
            }
            case 'c': {
                lua_Integer count = luaL_checkinteger(L, arg++);
                if (count < 0 || static_cast<uint64_t>(count) > r.Remaining()) {
                    Truncated(L, s, letter);
                }
                lua_pushlstring(L, r.Current(), static_cast<size_t>(count));
                r.Skip(static_cast<size_t>(count));
                break;
            }
            case '@':
                lua_pushinteger(L, static_cast<lua_Integer>(s.Pos() + 1));
                break;
            case '*':
            case '+': {
                lua_Integer target = luaL_checkinteger(L, arg++);
                target = letter == '*' ? target - 1 : static_cast<lua_Integer>(s.Pos()) + target;
                if (target < 0 || !s.Seek(static_cast<size_t>(target))) {
                    return luaL_error(L, "position out of the slice for format '%c'", letter);
                }
                continue;
            }
            default:
                return luaL_error(L, "invalid format letter '%c'", letter);
        }
        s.Commit(r);
        ++pushed;
    }
    return pushed;
}

int Enter(lua_State* L) {
    PbSlice& s = CheckSlice(L, 1);
    if (lua_isnoneornil(L, 2)) {
        if (!s.EnterLength()) {
            return luaL_error(L, "truncated length-delimited value at position %I of the slice",
                              static_cast<lua_Integer>(s.Pos() + 1));
        }
    } else {
        size_t from = 0;
        size_t to = 0;
        if (!RangeOf(L, 2, static_cast<lua_Integer>(s.Size()), from, to) ||
            !s.EnterRange(from, to)) {
            return luaL_argerror(L, 2, "range out of the slice");
        }
    }
    lua_settop(L, 1);
    return 1;
}

int Leave(lua_State* L) {
    PbSlice& s = CheckSlice(L, 1);
    lua_Integer count = luaL_optinteger(L, 2, 1);
    s.Leave(count > 0 ? static_cast<int>(count < 1000000 ? count : 1000000) : 0);
    lua_settop(L, 1);
    lua_pushinteger(L, s.Level());
    return 2;
}

int Pos(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckSlice(L, 1).Pos() + 1));
    return 1;
}

int Len(lua_State* L) {
    PbSlice& s = CheckSlice(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(s.Remaining()));
    lua_pushinteger(L, static_cast<lua_Integer>(s.Size()));
    return 2;
}

int Level(lua_State* L) {
    lua_pushinteger(L, CheckSlice(L, 1).Level());
    return 1;
}

int Result(lua_State* L) {
    PbSlice& s = CheckSlice(L, 1);
    size_t from = 0;
    size_t to = 0;
    if (!RangeOf(L, 2, static_cast<lua_Integer>(s.Size()), from, to)) {
        return luaL_argerror(L, 2, "range out of the slice");
    }
    lua_pushlstring(L, s.Begin() + from, to - from);
    return 1;
}

int ToString(lua_State* L) {
    PbSlice& s = CheckSlice(L, 1);
    lua_pushfstring(L, "pb.Slice: %p (level %d, position %I of %I)", static_cast<void*>(&s),
                    s.Level(), static_cast<lua_Integer>(s.Pos() + 1),
                    static_cast<lua_Integer>(s.Size()));
    return 1;
}

const luaL_Reg kMethods[] = {
    {"unpack", Unpack}, {"enter", Enter}, {"leave", Leave},   {"pos", Pos},
    {"len", Len},       {"level", Level}, {"result", Result}, {nullptr, nullptr},
};

// The metatable is created once per VM; its methods share the module upvalues.
void PushMetatable(lua_State* L) {
    if (luaL_newmetatable(L, kSliceMeta) == 0) {
        return;
    }
    lua_createtable(L, 0, 8);
    PbState::PushUpvalues(L);
    luaL_setfuncs(L, kMethods, 2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, SliceGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, -2, "__tostring");
    // #s is what is left of the view.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_pushinteger(L, static_cast<lua_Integer>(CheckSlice(L, 1).Remaining()));
        return 1;
    });
    lua_setfield(L, -2, "__len");
}

}  // namespace

PbSlice& LuaPbPushSlice(lua_State* L, const char* data, size_t size, int owner) {
    owner = owner != 0 ? lua_absindex(L, owner) : 0;
    PushMetatable(L);
    void* memory = lua_newuserdatauv(L, sizeof(PbSlice), 1);
    auto* slice = new (memory) PbSlice(data, size);
    // Nothing that can fail comes between the constructor and the finaliser.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    if (owner != 0) {
        lua_pushvalue(L, owner);
        lua_setiuservalue(L, -2, 1);
    }
    return *slice;
}

PbSlice* LuaPbTestSlice(lua_State* L, int index) {
    return static_cast<PbSlice*>(luaL_testudata(L, index, kSliceMeta));
}

int luaopen_pb_slice(lua_State* L) {
    PushMetatable(L);
    lua_pop(L, 1);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, New);
    lua_setfield(L, -2, "new");
    return 1;
}
