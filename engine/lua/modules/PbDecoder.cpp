/*
 * Turns protobuf wire bytes into Lua tables, guided by PbType and PbField records. Decode builds
 * the root table and runs DecodeMessage, which loops over the field tags, reads scalars through
 * PushValue and recurses for nested messages and map entries. Values travel on the Lua stack, and
 * the methods rely on a fixed layout: the message table, the list of its field keys one slot
 * above, then the open array or map. Bad input raises a Lua error with an offset counted from
 * origin_, so origin_ has to be set before any reading starts.
 */
#include "engine/lua/modules/PbDecoder.h"

#include "engine/lua/modules/PbLuaValue.h"

#include <cstring>

namespace {

// Types with more fields than this track presence through table lookups instead.
constexpr size_t kSeenBits = 256;

const char* WireTypeName(uint32_t wireType) {
    static const char* const kNames[] = {"varint",    "fixed64", "bytes",       "group start",
                                         "group end", "fixed32", "wire type 6", "wire type 7"};
    // The mask keeps the index inside the eight names whatever the caller passes.
    return kNames[wireType & 7];
}

// The low bit is the sign: ~(v & 1) + 1 gives 0 or all ones, and the xor then keeps or inverts the
// halved value. So 3 becomes 1 ^ 0xFFFFFFFF, which is -2, and 4 becomes 2.
int32_t UnZigZag32(uint32_t v) {
    return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1));
}

int64_t UnZigZag64(uint64_t v) {
    return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

}  // namespace

// The reader passed in decides the offset reported: callers hand over the copy taken before the
// tag to point at the tag, or the live reader to point at where reading stopped. With a null f the
// field name is left out. luaL_error does not return, which is what the unreachable mark tells the
// compiler.
void PbDecoder::Fail(const PbWireReader& r, const char* what, const PbField* f) {
    auto offset = static_cast<lua_Integer>(r.Current() - origin_);
    if (f != nullptr) {
        luaL_error(L_, "%s at offset %I in field '%s'", what, offset,
                   f->descriptor->full_name().c_str());
    }
    luaL_error(L_, "%s at offset %I", what, offset);
    __builtin_unreachable();
}

void PbDecoder::FailWireType(const PbWireReader& r, const PbField& f, uint32_t wireType) {
    luaL_error(L_, "wire type mismatch at offset %I in field '%s' (%s expected, got %s)",
               static_cast<lua_Integer>(r.Current() - origin_), f.descriptor->full_name().c_str(),
               WireTypeName(f.wireType), WireTypeName(wireType));
    __builtin_unreachable();
}

// Leaves the finished table on top of the stack as the result. The field count, capped at 64, is
// only a preallocation hint; the table can still grow past it.
void PbDecoder::Decode(const PbType& type, const char* data, size_t size) {
    origin_ = data;
    PbWireReader r(data, size);
    lua_createtable(L_, 0, static_cast<int>(type.fields.size() < 64 ? type.fields.size() : 64));
    DecodeMessage(type, r, lua_gettop(L_), 0, true);
}

// Metatable mode also ends in the default branch, as DecodeMessage handles it before asking here.
bool PbDecoder::WantsDefaults(const PbType& type) const {
    switch (state_.options.defaultsMode) {
        case PbDefaultsMode::Use:
            return true;
        case PbDefaultsMode::Auto:
            return type.proto3;
        default:
            return false;
    }
}

// Leaves one new table on the stack. The depth test comes before anything is allocated; the root
// runs at depth 0, so kMaxDepth - 1 is the deepest level accepted.
void PbDecoder::PushNested(const PbType& type, PbWireReader& r, int depth) {
    if (depth >= kMaxDepth) {
        Fail(r, "message nested too deeply", nullptr);
    }
    lua_createtable(L_, 0, static_cast<int>(type.fields.size() < 16 ? type.fields.size() : 16));
    DecodeMessage(type, r, lua_gettop(L_), depth, true);
}

// Expects `table` to be the top of the stack, since the key list pushed next must land at table +
// 1, and returns with the stack cut back to `table`. `fresh` is false when the bytes are merged
// into a table that already holds fields. The depth limit is left to the callers.
void PbDecoder::DecodeMessage(const PbType& type, PbWireReader& r, int table, int depth,
                              bool fresh) {
    luaL_checkstack(L_, 10, "message nested too deeply");
    lua_rawgeti(L_, LUA_REGISTRYINDEX, type.namesRef);
    const int names = table + 1;
    // The array or map of the last repeated field stays on the stack while its elements come.
    const int cached = names + 1;
    const PbField* cachedField = nullptr;
    // Last index used in the open array, so appending needs no length lookup per element.
    lua_Integer cachedLength = 0;
    uint64_t seen[kSeenBits / 64] = {};
    // When merging, fields set by an earlier occurrence have no bit in this call's `seen`, so
    // presence must then be looked up in the table.
    const bool track = fresh && type.fields.size() <= kSeenBits;

    while (!r.AtEnd()) {
        PbWireReader tagStart = r;
        uint64_t tag = 0;
        if (!r.ReadVarint(tag)) {
            Fail(r, "truncated field tag", nullptr);
        }
        // The low three bits are the wire type and the rest is the field number: tag 18 gives wire
        // type 2 and field 2.
        auto wireType = static_cast<uint32_t>(tag & 7);
        uint64_t number = tag >> 3;
        // 0x1FFFFFFF is the largest field number protobuf allows; the bound also makes the later
        // casts to 32 bits lossless.
        if (number == 0 || number > 0x1FFFFFFF) {
            Fail(tagStart, "invalid field number", nullptr);
        }
        const PbField* f = type.Find(static_cast<uint32_t>(number));
        // A group field is skipped like an unknown one even when the type knows it, so its content
        // does not reach the table.
        if (f == nullptr || f->kind == PbKind::Group) {
            if (!r.SkipValue(wireType, static_cast<uint32_t>(number))) {
                Fail(tagStart, "malformed or truncated unknown field", nullptr);
            }
            continue;
        }
        if (f->repeated) {
            const char* packedData = nullptr;
            size_t packedSize = 0;
            // Chosen by the wire type that arrived: a packable field sent length-delimited is read
            // as a run, otherwise each element needs its own tag with f->wireType.
            const bool packedRun = !f->map && wireType == kPbLength && f->packable;
            if (packedRun) {
                if (!r.ReadBytes(packedData, packedSize)) {
                    Fail(r, "truncated packed field", f);
                }
                if (packedSize == 0) {
                    continue;  // no elements: the field stays absent, as after libprotobuf
                }
            }
            if (f != cachedField) {
                // Dropping the previous container makes the next push land in slot `cached`. The
                // key pushed there is replaced by the stored container or, when there is none, by
                // a new table that is also stored in the message.
                lua_settop(L_, names);
                lua_rawgeti(L_, names, f->index + 1);
                if (lua_rawget(L_, table) != LUA_TTABLE) {
                    lua_pop(L_, 1);
                    lua_newtable(L_);
                    lua_rawgeti(L_, names, f->index + 1);
                    lua_pushvalue(L_, cached);
                    lua_rawset(L_, table);
                }
                cachedField = f;
                // The container may already hold elements, from an earlier stretch of the same
                // field or from a merge, and new ones go after them.
                cachedLength = static_cast<lua_Integer>(lua_rawlen(L_, cached));
            }
            if (f->map) {
                if (wireType != kPbLength) {
                    FailWireType(tagStart, *f, wireType);
                }
                DecodeMapEntry(*f, r, cached, depth);
            } else if (packedRun) {
                PbWireReader packed(packedData, packedSize);
                // Elements in a run carry no tags. Two of them added to an array of three go to
                // indices 4 and 5.
                while (!packed.AtEnd()) {
                    PushValue(*f, packed);
                    lua_rawseti(L_, cached, ++cachedLength);
                }
            } else if (wireType != f->wireType) {
                FailWireType(tagStart, *f, wireType);
            } else if (f->kind == PbKind::Message) {
                const char* data = nullptr;
                size_t size = 0;
                if (!r.ReadBytes(data, size)) {
                    Fail(r, "truncated or oversized message length", f);
                }
                PbWireReader sub(data, size);
                PushNested(*f->message, sub, depth + 1);
                lua_rawseti(L_, cached, ++cachedLength);
            } else {
                PushValue(*f, r);
                lua_rawseti(L_, cached, ++cachedLength);
            }
            continue;
        }

        if (wireType != f->wireType) {
            FailWireType(tagStart, *f, wireType);
        }
        if (f->oneof >= 0) {
            // A later member of a oneof replaces the earlier one.
            for (int other : type.oneofs[static_cast<size_t>(f->oneof)]) {
                // The field itself is spared, so that a message member arriving twice still finds
                // its table and merges.
                if (other != f->index) {
                    lua_rawgeti(L_, names, other + 1);
                    lua_pushnil(L_);
                    lua_rawset(L_, table);
                }
            }
        }
        // The key goes below the value, as the lua_rawset after the branches needs; that call pops
        // both, so an open container in slot `cached` stays in place.
        lua_rawgeti(L_, names, f->index + 1);
        if (f->kind == PbKind::Message) {
            const char* data = nullptr;
            size_t size = 0;
            if (!r.ReadBytes(data, size)) {
                Fail(r, "truncated or oversized message length", f);
            }
            PbWireReader sub(data, size);
            // A message field that comes twice is merged, as libprotobuf does.
            lua_pushvalue(L_, -1);
            if (lua_rawget(L_, table) == LUA_TTABLE) {
                // This path bypasses PushNested, so it has to make the depth check itself.
                if (depth + 1 >= kMaxDepth) {
                    Fail(r, "message nested too deeply", nullptr);
                }
                DecodeMessage(*f->message, sub, lua_gettop(L_), depth + 1, false);
                // Drops the merged table and the key. The table was changed in place, so nothing
                // needs storing, and in a tracked call the first occurrence has already set the
                // seen bit.
                lua_pop(L_, 2);
                continue;
            }
            lua_pop(L_, 1);
            PushNested(*f->message, sub, depth + 1);
        } else {
            PushValue(*f, r);
        }
        lua_rawset(L_, table);
        if (track) {
            seen[f->index / 64] |= uint64_t{1} << (f->index % 64);
        }
    }
    // Closes any open container so that the key list is on top, at the slot FillDefaults reads.
    lua_settop(L_, names);
    if (state_.options.defaultsMode == PbDefaultsMode::Metatable) {
        state_.PushDefaultMetatable(L_, type);
        lua_setmetatable(L_, table);
    } else if (WantsDefaults(type)) {
        FillDefaults(type, table, track ? seen : nullptr);
    }
    // Removes the key list, leaving the message table on top for the caller to return or store.
    lua_settop(L_, table);
}

// Fills absent fields only; a field that came as 0 or false is kept, since absence means nil or an
// unset bit. Needs the key list at table + 1. A null `seen` means presence is looked up in the
// table.
void PbDecoder::FillDefaults(const PbType& type, int table, const uint64_t* seen) {
    if (state_.HasCustomDefaults(type)) {
        state_.PushDefaults(L_, type);
        int defaults = lua_gettop(L_);
        lua_pushnil(L_);
        while (lua_next(L_, defaults) != 0) {
            lua_pushvalue(L_, -2);
            if (lua_rawget(L_, table) == LUA_TNIL) {
                lua_pop(L_, 1);
                // The key is duplicated because lua_rawset consumes one copy and lua_next needs
                // the other to continue.
                lua_pushvalue(L_, -2);
                lua_insert(L_, -2);
                lua_rawset(L_, table);
            } else {
                lua_pop(L_, 2);
            }
        }
        lua_pop(L_, 1);
        return;
    }
    const int names = table + 1;
    for (const PbField& f : type.fields) {
        if (!f.fillDefault) {
            continue;
        }
        if (seen != nullptr) {
            // Index 70, for example, is bit 6 of word 1.
            if ((seen[f.index / 64] >> (f.index % 64)) & 1) {
                continue;
            }
        } else {
            lua_rawgeti(L_, names, f.index + 1);
            bool present = lua_rawget(L_, table) != LUA_TNIL;
            lua_pop(L_, 1);
            if (present) {
                continue;
            }
        }
        lua_rawgeti(L_, names, f.index + 1);
        state_.PushFieldDefault(L_, f);
        lua_rawset(L_, table);
    }
}

// Reads one entry and stores it in the map at stack index `map`, leaving the stack as it was. A
// later entry with the same key overwrites the earlier one.
void PbDecoder::DecodeMapEntry(const PbField& f, PbWireReader& r, int map, int depth) {
    const char* data = nullptr;
    size_t size = 0;
    if (!r.ReadBytes(data, size)) {
        Fail(r, "truncated map entry", &f);
    }
    // The entry counts as a level of its own, which is why a message value is decoded at depth +
    // 2.
    if (depth + 1 >= kMaxDepth) {
        Fail(r, "message nested too deeply", nullptr);
    }
    luaL_checkstack(L_, 6, "message nested too deeply");
    const PbType& entry = *f.message;
    // Relies on the entry type listing the key first and the value second.
    const PbField& keyField = entry.fields[0];
    const PbField& valueField = entry.fields[1];
    PbWireReader er(data, size);
    // Reserved slots for key and value let them arrive in either order; one still nil after the
    // loop was not sent. A repeated key or value replaces the earlier one, without merging
    // messages.
    lua_pushnil(L_);
    lua_pushnil(L_);
    const int key = lua_gettop(L_) - 1;
    const int value = key + 1;
    while (!er.AtEnd()) {
        PbWireReader tagStart = er;
        uint64_t tag = 0;
        if (!er.ReadVarint(tag)) {
            Fail(er, "truncated field tag", nullptr);
        }
        auto wireType = static_cast<uint32_t>(tag & 7);
        uint64_t number = tag >> 3;
        const PbField* ef = number == 1 ? &keyField : number == 2 ? &valueField : nullptr;
        if (ef == nullptr) {
            if (number == 0 || !er.SkipValue(wireType, static_cast<uint32_t>(number))) {
                Fail(tagStart, "malformed map entry", &f);
            }
            continue;
        }
        if (wireType != ef->wireType) {
            FailWireType(tagStart, *ef, wireType);
        }
        if (ef->kind == PbKind::Message) {
            const char* sd = nullptr;
            size_t ss = 0;
            if (!er.ReadBytes(sd, ss)) {
                Fail(er, "truncated or oversized message length", ef);
            }
            PbWireReader sub(sd, ss);
            PushNested(*ef->message, sub, depth + 2);
        } else {
            PushValue(*ef, er);
        }
        lua_replace(L_, ef == &keyField ? key : value);
    }
    // lua_rawset raises an error on a nil key, and a nil value would store no entry, so both gaps
    // are filled first.
    if (lua_isnil(L_, key)) {
        state_.PushFieldDefault(L_, keyField);
        lua_replace(L_, key);
    }
    if (lua_isnil(L_, value)) {
        PushMapDefault(valueField, depth + 2);
        lua_replace(L_, value);
    }
    lua_rawset(L_, map);
}

void PbDecoder::PushMapDefault(const PbField& f, int depth) {
    if (f.kind == PbKind::Message) {
        // Decoding zero bytes gives the missing message the same defaults or metatable as one that
        // was sent empty.
        PbWireReader empty(nullptr, 0);
        PushNested(*f.message, empty, depth);
    } else {
        state_.PushFieldDefault(L_, f);
    }
}

// Pushes exactly one value or raises an error. The first switch reads by wire form, the second
// converts by field kind. The wire type is not checked here: callers do that, and packed elements
// have none.
void PbDecoder::PushValue(const PbField& f, PbWireReader& r) {
    uint64_t v = 0;
    uint32_t v32 = 0;
    switch (f.kind) {
        case PbKind::Int32:
        case PbKind::UInt32:
        case PbKind::SInt32:
        case PbKind::Int64:
        case PbKind::UInt64:
        case PbKind::SInt64:
        case PbKind::Bool:
        case PbKind::Enum:
            if (!r.ReadVarint(v)) {
                Fail(r, "truncated or overlong varint", &f);
            }
            break;
        case PbKind::Fixed32:
        case PbKind::SFixed32:
        case PbKind::Float:
            if (!r.ReadFixed32(v32)) {
                Fail(r, "truncated fixed32", &f);
            }
            break;
        case PbKind::Fixed64:
        case PbKind::SFixed64:
        case PbKind::Double:
            if (!r.ReadFixed64(v)) {
                Fail(r, "truncated fixed64", &f);
            }
            break;
        case PbKind::String:
        case PbKind::Bytes: {
            const char* data = nullptr;
            size_t size = 0;
            if (!r.ReadBytes(data, size)) {
                Fail(r, "truncated or oversized length", &f);
            }
            // Lua copies the bytes, embedded zeros included, so the string does not depend on the
            // input buffer.
            lua_pushlstring(L_, data, size);
            return;
        }
        default:
            Fail(r, "unsupported field kind", &f);
    }
    const PbInt64Mode mode = state_.options.int64Mode;
    switch (f.kind) {
        case PbKind::Int32:
            // Negative int32 values are sent sign-extended to 64 bits; keeping the low 32 turns
            // 0xFFFFFFFFFFFFFFFF back into -1.
            lua_pushinteger(L_, static_cast<int32_t>(v));
            break;
        case PbKind::UInt32:
            lua_pushinteger(L_, static_cast<uint32_t>(v));
            break;
        case PbKind::SInt32:
            lua_pushinteger(L_, UnZigZag32(static_cast<uint32_t>(v)));
            break;
        case PbKind::Int64:
            PbPushInt64(L_, v, true, mode);
            break;
        case PbKind::UInt64:
            PbPushInt64(L_, v, false, mode);
            break;
        case PbKind::SInt64:
            PbPushInt64(L_, static_cast<uint64_t>(UnZigZag64(v)), true, mode);
            break;
        case PbKind::Bool:
            lua_pushboolean(L_, v != 0);
            break;
        case PbKind::Enum:
            if (state_.options.enumAsName) {
                state_.PushEnumName(L_, *f.enumType, static_cast<int32_t>(v));
            } else {
                lua_pushinteger(L_, static_cast<int32_t>(v));
            }
            break;
        case PbKind::Fixed32:
            // Stays unsigned: 0xFFFFFFFF gives 4294967295 here but -1 for SFixed32.
            lua_pushinteger(L_, v32);
            break;
        case PbKind::SFixed32:
            lua_pushinteger(L_, static_cast<int32_t>(v32));
            break;
        case PbKind::Float: {
            float fv = 0;
            // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0.
            std::memcpy(&fv, &v32, sizeof fv);
            lua_pushnumber(L_, fv);
            break;
        }
        case PbKind::Fixed64:
            PbPushInt64(L_, v, false, mode);
            break;
        case PbKind::SFixed64:
            PbPushInt64(L_, v, true, mode);
            break;
        case PbKind::Double: {
            double dv = 0;
            std::memcpy(&dv, &v, sizeof dv);
            lua_pushnumber(L_, dv);
            break;
        }
        default:
            break;
    }
}
