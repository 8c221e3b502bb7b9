/*
 * Keeps the state that one Lua VM shares between its module functions: the schema, the Lua tables
 * made from it and the caches of default values. PushUpvalues creates it on first use. Load merges
 * descriptor files, builds a schema from them and hands it to Install, which swaps it in and
 * refills the type lookup table. CheckType reads that table, while FindType and FindEnum ask the
 * schema and honour hidden_. The default caches are keyed by PbType address, so Install empties
 * them on each swap.
 */
#include "engine/lua/modules/PbState.h"

#include "engine/lua/modules/PbLuaValue.h"
#include "engine/lua/modules/PbWireReader.h"

#include <new>

namespace gpb = google::protobuf;

namespace {

// Only the address matters: it is the registry key of the state, and each VM has its own registry.
const char kStateKey = 0;

std::string_view WithoutDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    return name;
}

// Collects the full names (without the dot) of every message and enum of a file.
void CollectNames(const gpb::DescriptorProto& m, const std::string& scope,
                  std::vector<std::string>& out) {
    std::string name = scope.empty() ? m.name() : scope + "." + m.name();
    out.push_back(name);
    for (const auto& e : m.enum_type()) {
        out.push_back(name + "." + e.name());
    }
    for (const auto& n : m.nested_type()) {
        CollectNames(n, name, out);
    }
}

}  // namespace

// Runs the destructor only, because the object was built by placement new in memory that Lua owns
// and frees itself.
int PbStateGc(lua_State* L) {
    static_cast<PbState*>(lua_touserdata(L, 1))->~PbState();
    return 0;
}

// Leaves two values on the stack, the userdata and then the lookup table, in the order that Get
// and CheckType expect as upvalues 1 and 2.
void PbState::PushUpvalues(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey) == LUA_TNIL) {
        lua_pop(L, 1);
        void* memory = lua_newuserdatauv(L, sizeof(PbState), 0);
        auto* state = new (memory) PbState();
        lua_createtable(L, 0, 1);
        // __gc has to be in the metatable before lua_setmetatable, or Lua does not mark the
        // userdata for finalization.
        lua_pushcfunction(L, PbStateGc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateKey);
        lua_newtable(L);
        state->typesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
        state->ResetCaches(L);
    }
    auto* state = static_cast<PbState*>(lua_touserdata(L, -1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->typesRef_);
}

// Works only in functions registered with the two upvalues. The reference points into the current
// schema, so it holds until the next Install replaces that schema.
const PbType& PbState::CheckType(lua_State* L, int arg) {
    lua_pushvalue(L, arg);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TLIGHTUSERDATA) {
        lua_pop(L, 1);
        // The type is tested first because lua_tostring would also convert a number; a non-string
        // argument gets the type error below.
        if (lua_type(L, arg) == LUA_TSTRING) {
            luaL_error(L, "unknown type '%s'", lua_tostring(L, arg));
        }
        luaL_typeerror(L, arg, "type name");
    }
    auto* type = static_cast<const PbType*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *type;
}

void PbState::CheckIdle(lua_State* L) const {
    if (busy > 0) {
        luaL_error(L, "the schema cannot change while a message is being encoded or decoded");
    }
}

bool PbState::Load(lua_State* L, const char* data, size_t size, size_t& offset,
                   std::string& error) {
    // Raises a Lua error, so it runs before any local with a destructor exists.
    CheckIdle(L);
    // Walk the set's own framing first, so a damaged one is reported where it breaks.
    std::vector<gpb::FileDescriptorProto> loaded;
    PbWireReader reader(data, size);
    while (!reader.AtEnd()) {
        size_t start = reader.Offset();
        uint64_t tag = 0;
        if (!reader.ReadVarint(tag) || (tag >> 3) == 0) {
            // Offsets are 1-based, so a bad tag in the very first byte reports 1.
            offset = start + 1;
            error = "invalid field tag";
            return false;
        }
        auto wireType = static_cast<uint32_t>(tag & 7);
        // Field 1 with a length prefix holds one file: tag byte 10 gives 10 >> 3 = 1 and 10 & 7 =
        // 2. Other fields are skipped, not rejected.
        if ((tag >> 3) != 1 || wireType != kPbLength) {
            if (!reader.SkipValue(wireType, static_cast<uint32_t>(tag >> 3))) {
                offset = start + 1;
                error = "invalid or truncated value";
                return false;
            }
            continue;
        }
        const char* body = nullptr;
        size_t bodySize = 0;
        if (!reader.ReadBytes(body, bodySize)) {
            offset = start + 1;
            error = "truncated file descriptor";
            return false;
        }
        if (!loaded.emplace_back().ParseFromArray(body, static_cast<int>(bodySize))) {
            // Points at the first byte of the file itself, past tag and length. With a one-byte
            // length the first file starts at index 2, so this gives 3.
            offset = static_cast<size_t>(body - data) + 1;
            error = "malformed file descriptor";
            return false;
        }
    }
    // The framing is sound from here on, so a failure in Build is reported as one past the end.
    offset = size + 1;

    // Merging works on a copy, so files_ is untouched if Build fails.
    std::vector<gpb::FileDescriptorProto> merged = files_;
    for (auto& file : loaded) {
        bool replaced = false;
        for (auto& existing : merged) {
            if (existing.name() == file.name()) {
                // The search also covers files added earlier in this loop, so of two files with
                // one name in the same set the later wins.
                existing = file;
                replaced = true;
            }
        }
        if (!replaced) {
            merged.push_back(file);
        }
    }
    std::unique_ptr<PbSchema> schema = PbSchema::Build(merged, error);
    if (!schema) {
        return false;
    }
    // Names the new set defines come back after pb.clear(name).
    for (const auto& file : loaded) {
        // This must happen before Install, which leaves names still in hidden_ out of the lookup
        // table.
        std::vector<std::string> names;
        std::string scope = file.package();
        for (const auto& m : file.message_type()) {
            CollectNames(m, scope, names);
        }
        for (const auto& e : file.enum_type()) {
            names.push_back(scope.empty() ? e.name() : scope + "." + e.name());
        }
        for (const auto& n : names) {
            hidden_.erase(n);
        }
    }
    files_ = std::move(merged);
    Install(L, std::move(schema));
    return true;
}

void PbState::ClearAll(lua_State* L) {
    CheckIdle(L);
    // Needs the old schema, since the references are stored in its types and enums; hence it comes
    // before the reset.
    ReleaseRefs(L);
    schema_.reset();
    files_.clear();
    hidden_.clear();
    Install(L, nullptr);
}

// Hides the name instead of removing the type: the schema keeps it, so fields of other messages
// that link to it still work. Clearing a name twice returns false the second time, because the
// lookups already skip hidden names.
bool PbState::ClearType(lua_State* L, std::string_view name) {
    CheckIdle(L);
    if (FindType(name) == nullptr && FindEnum(name) == nullptr) {
        return false;
    }
    // Remembered so that a later Install, after loading unrelated files, does not bring the name
    // back.
    hidden_.emplace(WithoutDot(name));
    lua_rawgeti(L, LUA_REGISTRYINDEX, typesRef_);
    std::string bare(WithoutDot(name));
    lua_pushnil(L);
    lua_setfield(L, -2, bare.c_str());
    lua_pushnil(L);
    lua_setfield(L, -2, ("." + bare).c_str());
    lua_pop(L, 1);
    return true;
}

const PbType* PbState::FindType(std::string_view name) const {
    if (!schema_ || hidden_.count(WithoutDot(name)) > 0) {
        return nullptr;
    }
    return schema_->FindType(name);
}

const PbEnum* PbState::FindEnum(std::string_view name) const {
    if (!schema_ || hidden_.count(WithoutDot(name)) > 0) {
        return nullptr;
    }
    return schema_->FindEnum(name);
}

// Resets each reference to LUA_NOREF, which luaL_unref ignores, so a second call does no harm.
void PbState::ReleaseRefs(lua_State* L) {
    if (!schema_) {
        return;
    }
    for (PbType& t : schema_->Types()) {
        luaL_unref(L, LUA_REGISTRYINDEX, t.namesRef);
        t.namesRef = LUA_NOREF;
    }
    for (PbEnum& e : schema_->Enums()) {
        luaL_unref(L, LUA_REGISTRYINDEX, e.namesRef);
        luaL_unref(L, LUA_REGISTRYINDEX, e.valuesRef);
        e.namesRef = e.valuesRef = LUA_NOREF;
    }
}

// With a null schema it only empties the lookup table and the caches, as ClearAll needs.
void PbState::Install(lua_State* L, std::unique_ptr<PbSchema> schema) {
    if (schema) {
        // Build every Lua table first: if memory runs out, the old schema stays whole.
        for (PbType& t : schema->Types()) {
            lua_createtable(L, static_cast<int>(t.fields.size()), 0);
            for (const PbField& f : t.fields) {
                lua_pushlstring(L, f.name.data(), f.name.size());
                // Lua arrays start at 1, so the field with index 0 goes to slot 1.
                lua_rawseti(L, -2, f.index + 1);
            }
            t.namesRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        for (PbEnum& e : schema->Enums()) {
            int count = e.descriptor->value_count();
            lua_createtable(L, count, 0);
            lua_createtable(L, 0, count);
            for (int i = 0; i < count; ++i) {
                const std::string& name = e.descriptor->value(i)->name();
                lua_pushlstring(L, name.data(), name.size());
                lua_pushvalue(L, -1);
                // The stack holds names, values, name, name here, so -4 is the names table. The
                // remaining copy of the name becomes the key in the values table below.
                lua_rawseti(L, -4, i + 1);
                lua_pushinteger(L, e.numbers[static_cast<size_t>(i)]);
                lua_rawset(L, -3);
            }
            // The values table is on top of the stack, so it is taken first.
            e.valuesRef = luaL_ref(L, LUA_REGISTRYINDEX);
            e.namesRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        // Acts on the schema being replaced, so it has to come before the move that destroys it.
        ReleaseRefs(L);
        schema_ = std::move(schema);
    }
    // The lookup table is an upvalue of every module function, so it is refilled in place.
    lua_rawgeti(L, LUA_REGISTRYINDEX, typesRef_);
    int types = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, types) != 0) {
        // Drops the value but keeps the key, which lua_next needs to go on. Setting an existing
        // entry to nil is allowed during a traversal.
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, types);
    }
    if (schema_) {
        for (PbType& t : schema_->Types()) {
            if (hidden_.count(WithoutDot(t.fullName)) > 0) {
                continue;
            }
            lua_pushlightuserdata(L, &t);
            // Pushed twice because each lua_setfield pops one. The name ".a.B" is stored as it is
            // and, by skipping its first character, as "a.B".
            lua_pushvalue(L, -1);
            lua_setfield(L, types, t.fullName.c_str());
            lua_setfield(L, types, t.fullName.c_str() + 1);
        }
    }
    lua_pop(L, 1);
    // Its keys are addresses in the old schema, which no longer mean anything.
    customDefaults_.clear();
    ResetCaches(L);
}

// Also serves the first setup, when both references are still LUA_NOREF and the unref calls do
// nothing.
void PbState::ResetCaches(lua_State* L) {
    luaL_unref(L, LUA_REGISTRYINDEX, defaultsRef_);
    luaL_unref(L, LUA_REGISTRYINDEX, metaRef_);
    lua_newtable(L);
    defaultsRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    metaRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

void PbState::OptionsChanged(lua_State* L) {
    // Tables a script set stay; built ones are rebuilt with the new enum form.
    lua_rawgeti(L, LUA_REGISTRYINDEX, defaultsRef_);
    lua_newtable(L);
    for (const PbType* t : customDefaults_) {
        lua_rawgetp(L, -2, t);
        lua_rawsetp(L, -2, t);
    }
    // The old table is still on the stack, under the new one, and is popped once the new one is
    // stored.
    luaL_unref(L, LUA_REGISTRYINDEX, defaultsRef_);
    defaultsRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    // Metatables are all dropped, since their __index may point to a defaults table that was just
    // discarded.
    luaL_unref(L, LUA_REGISTRYINDEX, metaRef_);
    lua_newtable(L);
    metaRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

void PbState::PushEnumName(lua_State* L, const PbEnum& e, int32_t number) const {
    auto it = e.indexByNumber.find(number);
    if (it == e.indexByNumber.end()) {
        lua_pushinteger(L, number);  // not in the enum: keep the number
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, e.namesRef);
    // The map gives the value index from 0, while the names table counts from 1.
    lua_rawgeti(L, -1, it->second + 1);
    lua_remove(L, -2);
}

void PbState::PushFieldDefault(lua_State* L, const PbField& f) const {
    switch (f.kind) {
        case PbKind::Double:
        case PbKind::Float:
            lua_pushnumber(L, f.defaultFloat);
            break;
        case PbKind::Bool:
            lua_pushboolean(L, f.defaultInt != 0);
            break;
        case PbKind::String:
        case PbKind::Bytes:
            lua_pushlstring(L, f.defaultString.data(), f.defaultString.size());
            break;
        case PbKind::Enum:
            if (options.enumAsName && f.enumType != nullptr) {
                PushEnumName(L, *f.enumType, static_cast<int32_t>(f.defaultInt));
            } else {
                lua_pushinteger(L, f.defaultInt);
            }
            break;
        case PbKind::Int64:
        case PbKind::SInt64:
        case PbKind::SFixed64:
            // The flag tells signed from unsigned: the same 64 bits are passed either way, and all
            // bits set means -1 here but the largest value for the unsigned kinds below.
            PbPushInt64(L, static_cast<uint64_t>(f.defaultInt), true, options.int64Mode);
            break;
        case PbKind::UInt64:
        case PbKind::Fixed64:
            PbPushInt64(L, static_cast<uint64_t>(f.defaultInt), false, options.int64Mode);
            break;
        default:
            // Covers the 32-bit integer kinds; even the largest UInt32 fits in the int64_t
            // default.
            lua_pushinteger(L, f.defaultInt);
            break;
    }
}

// Each caller gets the same cached table, not a copy, so a change made to it shows up everywhere
// the type's defaults are used.
void PbState::PushDefaults(lua_State* L, const PbType& type) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, defaultsRef_);
    if (lua_rawgetp(L, -1, &type) == LUA_TNIL) {
        lua_pop(L, 1);
        lua_createtable(L, 0, static_cast<int>(type.fields.size()));
        for (const PbField& f : type.fields) {
            if (!f.fillDefault) {
                continue;
            }
            lua_pushlstring(L, f.name.data(), f.name.size());
            PushFieldDefault(L, f);
            lua_rawset(L, -3);
        }
        // lua_rawsetp pops the value it stores, so a second copy is left for the caller.
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, &type);
    }
    lua_remove(L, -2);
}

// The cache table is pushed before index is used, so index must be an absolute stack position, not
// a negative one.
void PbState::SetDefaults(lua_State* L, const PbType& type, int index) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, defaultsRef_);
    if (index != 0) {
        lua_pushvalue(L, index);
        customDefaults_.insert(&type);
    } else {
        // With the entry gone, the next PushDefaults builds the table from the schema again.
        lua_pushnil(L);
        customDefaults_.erase(&type);
    }
    lua_rawsetp(L, -2, &type);
    lua_pop(L, 1);
    // The cached metatable refers to the former defaults table, so it goes too. Objects that
    // already carry it keep the former defaults.
    lua_rawgeti(L, LUA_REGISTRYINDEX, metaRef_);
    lua_pushnil(L);
    lua_rawsetp(L, -2, &type);
    lua_pop(L, 1);
}

// Reading an absent field of a table with this metatable falls through __index to the shared
// defaults table, so nothing is copied into the message.
void PbState::PushDefaultMetatable(lua_State* L, const PbType& type) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, metaRef_);
    if (lua_rawgetp(L, -1, &type) == LUA_TNIL) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        PushDefaults(L, type);
        lua_setfield(L, -2, "__index");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, &type);
    }
    lua_remove(L, -2);
}
