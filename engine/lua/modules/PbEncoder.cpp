/*
 * Writes a Lua table as protobuf wire bytes by walking the schema's fields, not the table, so keys
 * unknown to the schema are ignored. EncodeMessage fetches one field value at a time and hands it
 * to the map, repeated or single path; message values come back to it through EncodeNested.
 * Scalars take two steps: ToScalar checks the Lua value and reduces it to bits or a string
 * pointer, then WriteScalar emits that by wire type. The paths share the Lua stack and address it
 * by absolute index, so each must leave it at a known height.
 */
#include "engine/lua/modules/PbEncoder.h"

#include "engine/lua/modules/PbLuaValue.h"

#include <cstring>
#include <limits>

namespace {

// Interleaves signs so that small magnitudes stay short as varints: 0, -1, 1, -2 become 0, 1, 2,
// 3. For -2 the shift gives 0xFFFFFFFC, and v >> 31 is all ones, so the xor yields 3. The left
// shift is done unsigned to avoid signed overflow.
uint32_t ZigZag32(int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

uint64_t ZigZag64(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// The table is indexed by the numeric value of the kind, so its order must match PbKind; slot 0
// belongs to no field type.
const char* KindName(PbKind kind) {
    static const char* const kNames[] = {
        "?",       "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
        "fixed32", "bool",     "string",   "group",  "message", "bytes", "uint32",
        "enum",    "sfixed32", "sfixed64", "sint32", "sint64",
    };
    return kNames[static_cast<int>(kind)];
}

}  // namespace

// The index must be absolute and refer to a table, because EncodeMessage pushes onto the stack
// before it reads from that index.
void PbEncoder::Encode(const PbType& type, int index) {
    EncodeMessage(type, index, 0);
}

void PbEncoder::Fail(const PbField& f, int index, const char* expected) {
    luaL_error(L_, "bad value for field '%s.%s' (%s expected, got %s)",
               f.descriptor->containing_type()->full_name().c_str(), f.descriptor->name().c_str(),
               expected, luaL_typename(L_, index));
    // luaL_error jumps out and never comes back, but it is declared to return int; this tells the
    // compiler that the [[noreturn]] promise holds.
    __builtin_unreachable();
}

void PbEncoder::EncodeMessage(const PbType& type, int index, int depth) {
    // The outermost message has depth 0, so 100 levels are accepted. A table that contains itself
    // would otherwise recurse without end.
    if (depth >= kMaxDepth) {
        luaL_error(L_, "message '%s' nested too deeply (a table that contains itself?)",
                   type.fullName.c_str() + 1);
    }
    // One level needs up to six slots: the names table, the field value, a map key and its value,
    // then the enum table and the name looked up in it. Nested levels reserve their own.
    luaL_checkstack(L_, 8, "message nested too deeply");
    lua_rawgeti(L_, LUA_REGISTRYINDEX, type.namesRef);
    int names = lua_gettop(L_);
    for (const PbField& f : type.fields) {
        // Lua arrays start at 1, hence the + 1. The raw lookup then replaces the pushed name with
        // the field's value; it ignores __index, so values reachable only through a metatable
        // count as absent.
        lua_rawgeti(L_, names, f.index + 1);
        if (lua_rawget(L_, index) == LUA_TNIL) {
            lua_pop(L_, 1);
            continue;
        }
        int value = names + 1;
        if (f.map) {
            EncodeMap(f, value, depth);
        } else if (f.repeated) {
            EncodeRepeated(f, value, depth);
        } else {
            EncodeSingle(f, value, depth);
        }
        // Puts the next field's value at names + 1 again, whatever the branch above left behind.
        lua_settop(L_, names);
    }
    lua_pop(L_, 1);
}

void PbEncoder::EncodeNested(const PbField& f, int index, int depth) {
    if (lua_type(L_, index) != LUA_TTABLE) {
        Fail(f, index, "table");
    }
    // The tag is written even for an empty table, so an empty submessage still counts as present.
    writer_.WriteTag(f.number, kPbLength);
    size_t body = writer_.BeginLength();
    EncodeMessage(*f.message, index, depth + 1);
    writer_.EndLength(body);
}

void PbEncoder::EncodeSingle(const PbField& f, int index, int depth) {
    if (f.kind == PbKind::Message) {
        EncodeNested(f, index, depth);
        return;
    }
    Scalar s;
    bool zero = ToScalar(f, index, s);
    // Only fields without presence may drop a zero: a plain proto3 int32 of 0 is left out, while
    // an optional one is written. The value has been type-checked by then, so a bad one raises an
    // error either way.
    if (zero && f.skipIfZero && !state_.options.encodeDefaults) {
        return;
    }
    writer_.WriteTag(f.number, f.wireType);
    WriteScalar(f, s);
}

void PbEncoder::EncodeRepeated(const PbField& f, int index, int depth) {
    if (lua_type(L_, index) != LUA_TTABLE) {
        Fail(f, index, "array table");
    }
    // Only the sequence part counts; other keys are ignored. A nil inside the counted range fails
    // the type check of its element.
    auto count = static_cast<lua_Integer>(lua_rawlen(L_, index));
    if (count == 0) {
        return;
    }
    Scalar s;
    // Packed form is one tag and one length around bare values: an int32 list of 1 and 300 gives a
    // length of 3 and the bytes 01 AC 02.
    if (f.packed) {
        writer_.WriteTag(f.number, kPbLength);
        size_t body = writer_.BeginLength();
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L_, index, i);
            // The zero result is ignored on purpose, since dropping an element would shift the
            // ones after it.
            ToScalar(f, index + 1, s);
            WriteScalar(f, s);
            lua_pop(L_, 1);
        }
        writer_.EndLength(body);
        return;
    }
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L_, index, i);
        if (f.kind == PbKind::Message) {
            EncodeNested(f, index + 1, depth);
        } else {
            ToScalar(f, index + 1, s);
            writer_.WriteTag(f.number, f.wireType);
            WriteScalar(f, s);
        }
        lua_pop(L_, 1);
    }
}

void PbEncoder::EncodeMap(const PbField& f, int index, int depth) {
    if (lua_type(L_, index) != LUA_TTABLE) {
        Fail(f, index, "table");
    }
    // Link sorts fields by number, which puts the entry's key (1) before its value (2). Both are
    // written even when zero.
    const PbField& keyField = f.message->fields[0];
    const PbField& valueField = f.message->fields[1];
    Scalar s;
    lua_pushnil(L_);
    while (lua_next(L_, index) != 0) {
        int key = index + 1;
        int value = index + 2;
        writer_.WriteTag(f.number, kPbLength);
        size_t body = writer_.BeginLength();
        ToScalar(keyField, key, s);
        writer_.WriteTag(keyField.number, keyField.wireType);
        WriteScalar(keyField, s);
        if (valueField.kind == PbKind::Message) {
            EncodeNested(valueField, value, depth);
        } else {
            ToScalar(valueField, value, s);
            writer_.WriteTag(valueField.number, valueField.wireType);
            WriteScalar(valueField, s);
        }
        writer_.EndLength(body);
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_settop(L_, key);
    }
}

// Types are checked strictly before any conversion. lua_tolstring would turn a number into a
// string in place, and doing that to a map key would upset lua_next in EncodeMap.
bool PbEncoder::ToScalar(const PbField& f, int index, Scalar& out) {
    int luaType = lua_type(L_, index);
    switch (f.kind) {
        case PbKind::String:
        case PbKind::Bytes:
            if (luaType != LUA_TSTRING) {
                Fail(f, index, "string");
            }
            // The pointer belongs to the Lua string, so WriteScalar has to run before the value is
            // popped.
            out.data = lua_tolstring(L_, index, &out.size);
            return out.size == 0;
        case PbKind::Bool:
            if (luaType != LUA_TBOOLEAN) {
                Fail(f, index, "boolean");
            }
            out.bits = lua_toboolean(L_, index) ? 1 : 0;
            return out.bits == 0;
        case PbKind::Float: {
            if (luaType != LUA_TNUMBER) {
                Fail(f, index, "number");
            }
            // Narrowing comes before the zero test, so 1e-60 becomes 0.0f and counts as zero.
            auto v = static_cast<float>(lua_tonumber(L_, index));
            uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            out.bits = bits;
            return bits == 0;  // -0.0 is not the default and gets written, as libprotobuf does
        }
        case PbKind::Double: {
            if (luaType != LUA_TNUMBER) {
                Fail(f, index, "number");
            }
            double v = lua_tonumber(L_, index);
            std::memcpy(&out.bits, &v, sizeof out.bits);
            return out.bits == 0;
        }
        case PbKind::Group:
        case PbKind::Message:
            // Callers send message fields to EncodeNested first, so it is groups that end up here.
            luaL_error(L_, "field '%s' of kind %s cannot be written here",
                       f.descriptor->full_name().c_str(), KindName(f.kind));
            return false;
        default:
            break;
    }
    int64_t v = 0;
    // A string given for an enum is looked up as a name and never parsed as a number, unlike
    // strings given for integer fields.
    if (f.kind == PbKind::Enum && luaType == LUA_TSTRING) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, f.enumType->valuesRef);
        lua_pushvalue(L_, index);
        if (lua_rawget(L_, -2) != LUA_TNUMBER) {
            luaL_error(L_, "unknown value '%s' of enum '%s' for field '%s'",
                       lua_tostring(L_, index), f.enumType->fullName.c_str() + 1,
                       f.descriptor->full_name().c_str());
        }
        v = lua_tointeger(L_, -1);
        lua_pop(L_, 2);
    } else if (!PbToInt64(L_, index, v)) {
        Fail(f, index, f.kind == PbKind::Enum ? "enum name or integer" : "integer");
    }
    // Both -1 and 4294967295 pass for a 32-bit kind, and the casts below reduce them to the same
    // 32 bits.
    switch (f.kind) {
        case PbKind::Int32:
        case PbKind::UInt32:
        case PbKind::SInt32:
        case PbKind::Fixed32:
        case PbKind::SFixed32:
        case PbKind::Enum:
            // Either the signed or the unsigned reading of 32 bits; anything wider would be
            // cut silently.
            if (v < std::numeric_limits<int32_t>::min() ||
                v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
                luaL_error(L_, "integer %I out of range for %s field '%s'",
                           static_cast<lua_Integer>(v), KindName(f.kind),
                           f.descriptor->full_name().c_str());
            }
            break;
        default:
            break;
    }
    switch (f.kind) {
        case PbKind::Int32:
        case PbKind::Enum:
            // Negative values are sign-extended to ten bytes, as libprotobuf writes them.
            out.bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
            break;
        case PbKind::UInt32:
        case PbKind::Fixed32:
        case PbKind::SFixed32:
            out.bits = static_cast<uint32_t>(v);
            break;
        case PbKind::SInt32:
            out.bits = ZigZag32(static_cast<int32_t>(v));
            break;
        case PbKind::SInt64:
            out.bits = ZigZag64(v);
            break;
        default:
            out.bits = static_cast<uint64_t>(v);
            break;
    }
    // Testing the converted bits is enough, because zero is the only accepted value that each of
    // these conversions maps to 0.
    return out.bits == 0;
}

// Looks at the wire type alone, so zigzag and sign extension must already be in the bits.
void PbEncoder::WriteScalar(const PbField& f, const Scalar& s) {
    switch (f.wireType) {
        case kPbVarint:
            writer_.WriteVarint(s.bits);
            break;
        case kPbFixed32:
            writer_.WriteFixed32(static_cast<uint32_t>(s.bits));
            break;
        case kPbFixed64:
            writer_.WriteFixed64(s.bits);
            break;
        default:
            writer_.WriteBytes(s.data, s.size);
            break;
    }
}
