// Decodes arbitrary bytes with the "pb" Lua module against a fixed schema that has every field
// kind, maps, a oneof and recursion. Bytes that decode must encode again, and that encoding
// must decode to the same table; bytes that do not decode must fail with a Lua error.
#include "engine/lua/modules/LuaModules.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Text form of one FileDescriptorProto, parsed and serialised in State(). Node refers to itself
// through child, kids and the values of byname, so an input can nest messages as deep as its bytes
// allow. one_i and one_s share oneof_index 0, so they belong to the oneof named "one". The byname
// map is spelled out as a repeated BynameEntry with map_entry set, which is how descriptors
// represent maps.
constexpr const char* kSchema = R"(
name: "fuzz.proto" package: "fuzz" syntax: "proto3"
enum_type { name: "Kind" value { name: "K0" number: 0 } value { name: "K1" number: 1 } }
message_type {
  name: "Node"
  field { name: "d" number: 1 label: LABEL_OPTIONAL type: TYPE_DOUBLE }
  field { name: "f" number: 2 label: LABEL_OPTIONAL type: TYPE_FLOAT }
  field { name: "i64" number: 3 label: LABEL_OPTIONAL type: TYPE_INT64 }
  field { name: "u64" number: 4 label: LABEL_OPTIONAL type: TYPE_UINT64 }
  field { name: "i32" number: 5 label: LABEL_OPTIONAL type: TYPE_INT32 }
  field { name: "fx64" number: 6 label: LABEL_OPTIONAL type: TYPE_FIXED64 }
  field { name: "fx32" number: 7 label: LABEL_OPTIONAL type: TYPE_FIXED32 }
  field { name: "b" number: 8 label: LABEL_OPTIONAL type: TYPE_BOOL }
  field { name: "s" number: 9 label: LABEL_OPTIONAL type: TYPE_STRING }
  field { name: "child" number: 10 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".fuzz.Node" }
  field { name: "by" number: 12 label: LABEL_OPTIONAL type: TYPE_BYTES }
  field { name: "u32" number: 13 label: LABEL_OPTIONAL type: TYPE_UINT32 }
  field { name: "kind" number: 14 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".fuzz.Kind" }
  field { name: "sfx32" number: 15 label: LABEL_OPTIONAL type: TYPE_SFIXED32 }
  field { name: "sfx64" number: 16 label: LABEL_OPTIONAL type: TYPE_SFIXED64 }
  field { name: "si32" number: 17 label: LABEL_OPTIONAL type: TYPE_SINT32 }
  field { name: "si64" number: 18 label: LABEL_OPTIONAL type: TYPE_SINT64 }
  field { name: "nums" number: 19 label: LABEL_REPEATED type: TYPE_SINT32 }
  field { name: "kids" number: 20 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".fuzz.Node" }
  field { name: "names" number: 21 label: LABEL_REPEATED type: TYPE_STRING }
  field { name: "kinds" number: 22 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".fuzz.Kind" }
  field { name: "byname" number: 23 label: LABEL_REPEATED type: TYPE_MESSAGE
          type_name: ".fuzz.Node.BynameEntry" }
  field { name: "one_i" number: 24 label: LABEL_OPTIONAL type: TYPE_INT32 oneof_index: 0 }
  field { name: "one_s" number: 25 label: LABEL_OPTIONAL type: TYPE_STRING oneof_index: 0 }
  field { name: "fixeds" number: 26 label: LABEL_REPEATED type: TYPE_FIXED64 }
  oneof_decl { name: "one" }
  nested_type {
    name: "BynameEntry" options { map_entry: true }
    field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".fuzz.Node" }
  }
}
)";

// The chunk returns the check function that State() leaves on the stack. same() walks both tables:
// the first loop finds values that differ or are missing in b, the second finds keys that only b
// has. The a ~= a test lets NaN match NaN, since a double or float field may decode to it and
// would otherwise fail a correct round trip. Decode errors end quietly in the inner pcall, while a
// failed assert leaves the function as a Lua error.
constexpr const char* kCheck = R"(
local pb = require 'pb'
local function same(a, b)
    if type(a) ~= type(b) then return false end
    if type(a) ~= 'table' then return a == b or (a ~= a and b ~= b) end
    for k, v in pairs(a) do if not same(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end
return function(bytes)
    local ok, t = pcall(pb.decode, 'fuzz.Node', bytes)
    if not ok then
        assert(type(t) == 'string', 'decode failed without a message')
        return
    end
    -- Zero values that came on the wire have to be written back for the tables to match.
    pb.option 'encode_default_values'
    local again = pb.encode('fuzz.Node', t)
    assert(same(pb.decode('fuzz.Node', again), t), 'decode(encode(t)) differs from t')
end
)";

// Lets unique_ptr own the state: lua_close runs when the static in State() is destroyed at normal
// process exit.
struct StateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

// Aborting instead of returning makes the fuzzer record the current input as a crash. The message
// must be printed first, because Lua strings passed here belong to a state that is gone
// afterwards.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One state for the whole run; the check function stays at stack index 1.
lua_State* State() {
    // The static initialiser runs on the first input only. Later inputs reuse the loaded schema
    // and compiled check, so changes made to the Lua state carry over from one input to the next.
    static const std::unique_ptr<lua_State, StateCloser> state = [] {
        std::unique_ptr<lua_State, StateCloser> owned(luaL_newstate());
        lua_State* L = owned.get();
        luaL_openlibs(L);
        // An opener placed in package.preload is found by require before any search of the file
        // system, so 'pb' resolves to the linked module. The pop then empties the stack, which the
        // index of the check function depends on.
        luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(L, luaopen_pb);
        lua_setfield(L, -2, "pb");
        lua_pop(L, 1);
        google::protobuf::FileDescriptorSet set;
        // The schema is added to a FileDescriptorSet because that is the serialised form pb.load
        // is given below.
        if (!google::protobuf::TextFormat::ParseFromString(kSchema, set.add_file())) {
            Fail("bad fuzz schema");
        }
        std::string bytes = set.SerializeAsString();
        // Running the chunk leaves its returned function at index 1, as the stack was empty
        // before.
        if (luaL_dostring(L, kCheck) != LUA_OK) {
            Fail(lua_tostring(L, -1));
        }
        // These calls are unprotected: a Lua error in require or load goes to the panic handler
        // and ends the process, which suits setup that has to succeed.
        lua_getglobal(L, "require");
        lua_pushliteral(L, "pb");
        lua_call(L, 1, 1);
        lua_getfield(L, -1, "load");
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_call(L, 1, 1);
        if (!lua_toboolean(L, -1)) {
            Fail("the fuzz schema does not load");
        }
        // Drops the module table and the result of load, leaving just the check function.
        lua_settop(L, 1);
        return owned;
    }();
    return state.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    // The first byte picks the decode options, so every mode gets explored.
    static const char* const kModes[] = {
        "pb.option 'no_default_values' pb.option 'enum_as_name' pb.option 'int64_as_number'",
        "pb.option 'use_default_values' pb.option 'enum_as_value' pb.option 'int64_as_string'",
        "pb.option 'auto_default_values' pb.option 'int64_as_hexstring'",
    };
    // An empty input has no option byte: it runs with the options the state already has and checks
    // the decoding of zero bytes.
    if (size > 0) {
        // The mode chunks name pb as a global, so the module is stored there before one of them
        // runs.
        lua_getglobal(L, "require");
        lua_pushliteral(L, "pb");
        lua_call(L, 1, 1);
        lua_setglobal(L, "pb");
        // The modulo must match the number of modes. A first byte of 7 gives 7 % 3 = 1, the mode
        // with int64_as_string.
        if (luaL_dostring(L, kModes[data[0] % 3]) != LUA_OK) {
            Fail(lua_tostring(L, -1));
        }
        // The option byte is not part of the message, so a 5-byte input hands 4 bytes to the
        // decoder.
        ++data;
        --size;
    }
    // lua_pcall consumes the function and its argument, so a copy is pushed and the original stays
    // at index 1. With no results requested, the stack is back to one slot after each successful
    // input and does not grow over a long run.
    lua_pushvalue(L, 1);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // Rejected bytes were already handled inside the script, so an error that gets here means that
    // encoding failed or a check did not hold.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        Fail(lua_tostring(L, -1));
    }
    return 0;
}
