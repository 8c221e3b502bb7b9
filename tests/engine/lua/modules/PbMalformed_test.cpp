// Bad wire bytes and bad Lua values: a Lua error with a clear message, and the VM and the
// module stay usable.
#include "tests/engine/lua/modules/PbLuaFixture.h"

namespace {

// One row for BadWireBytesRaiseErrors: hex is decoded as a message of the given type, and error is
// a part of the expected message, not the whole text.
struct BadInput {
    const char* type;
    const char* hex;
    const char* error;
    // libprotobuf keeps a field of the wrong wire type as an unknown field; scripts get an
    // error instead, since their table would silently miss the value.
    bool libprotobufAccepts = false;
};

// Offsets count from 0 at the start of the whole input, also inside nested messages. In "0A 02 12
// 05" the name's length byte is reported at offset 3, though it is byte 1 of the inner message. A
// tag is number * 8 + wire type: 28 is field 5 as a varint, so its missing value is at offset 1.
// F6 07 is 1014, field 126 with the undefined wire type 6. A3 06 opens group 100, and AC 06 would
// close group 101.
const BadInput kBadWire[] = {
    {"pbt.Scalars3", "28", "truncated or overlong varint at offset 1 in field 'pbt.Scalars3.i32'"},
    {"pbt.Scalars3", "28 FF FF", "truncated or overlong varint"},
    {"pbt.Scalars3", "28 FF FF FF FF FF FF FF FF FF FF 01", "truncated or overlong varint"},
    {"pbt.Scalars3", "FF", "truncated field tag at offset 0"},
    {"pbt.Scalars3", "4A 05 61 62", "truncated or oversized length at offset 1"},
    {"pbt.Scalars3", "4A FF FF FF FF 0F 61", "truncated or oversized length"},
    {"pbt.Scalars3", "2A 01 00",
     "wire type mismatch at offset 0 in field 'pbt.Scalars3.i32' "
     "(varint expected, got bytes)",
     true},
    {"pbt.Scalars3", "0D 00 00 00 00", "(fixed64 expected, got fixed32)", true},
    {"pbt.Scalars3", "48 01", "(bytes expected, got varint)", true},
    {"pbt.Scalars3", "2E", "wire type mismatch"},
    {"pbt.Scalars3", "3D 01 02", "truncated fixed32"},
    {"pbt.Scalars3", "31 01", "truncated fixed64"},
    {"pbt.Scalars3", "00", "invalid field number at offset 0"},
    {"pbt.Scalars3", "F6 07", "malformed or truncated unknown field at offset 0"},
    {"pbt.Scalars3", "FA 07 09 00", "malformed or truncated unknown field"},
    {"pbt.Scalars3", "A3 06 08 01", "malformed or truncated unknown field"},  // open group
    {"pbt.Scalars3", "A3 06 AC 06", "malformed or truncated unknown field"},  // wrong end
    {"pbt.Outer3", "0A 02 12 05",
     "truncated or oversized length at offset 3 in field "
     "'pbt.Inner3.name'"},
    {"pbt.Outer3", "0A 05 08 01", "truncated or oversized message length"},
    {"pbt.Outer3", "1A 03 01 02", "truncated packed field"},
    {"pbt.Outer3", "1A 01 FF", "truncated or overlong varint at offset 2"},
    {"pbt.Outer3", "4A 02 08 01",
     "wire type mismatch at offset 2 in field "
     "'pbt.Outer3.CountsEntry.key'",
     true},
    {"pbt.Outer3", "4A 03 0A 05 61", "truncated or oversized length"},
    {"pbt.Outer3", "48 01", "wire type mismatch", true},  // a map entry is length-delimited
};

class PbMalformedTest : public PbLuaFixture {};

TEST_F(PbMalformedTest, BadWireBytesRaiseErrors) {
    for (const BadInput& c : kBadWire) {
        SCOPED_TRACE(c.hex);
        // The error comes back as the text of Run. A decode that wrongly succeeds fails the search
        // below, because its text lacks the message.
        std::string result =
            Run(std::string("return pb.decode('") + c.type + "', pb.fromhex('" + c.hex + "'))");
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
        // Converting again in a chunk of its own proves that fromhex accepts the row, so the error
        // above came from decode. The bytes then return to C++ through GetString.
        SetString("hex", c.hex);
        ASSERT_EQ(Run("bytes = pb.fromhex(hex)"), "");
        // A new message for each row keeps fields of an earlier parse out. The comparison works
        // both ways: a row not marked as accepted must also be refused by libprotobuf.
        EXPECT_EQ(NewMessage(c.type)->ParseFromString(GetString("bytes")), c.libprotobufAccepts);
    }
}

TEST_F(PbMalformedTest, DeepNestingIsRefused) {
    // 150 nested Outer3.child fields, built by hand since encode stops at the same depth.
    const char* build = R"(
        local function varint(n)
            local s = ''
            while n >= 128 do s = s .. string.char(n % 128 + 128); n = n // 128 end
            return s .. string.char(n)
        end
        local b = ''
        for i = 1, 150 do b = '\130\1' .. varint(#b) .. b end
        deep = b
    )";
    // Bytes 130 and 1 are the varint 130, which is 16 * 8 + 2: field 16, length-delimited. Each
    // pass wraps the previous bytes, so the first gives 130 1 0 and the second 130 1 3 130 1 0.
    // From 128 bytes on the length needs two bytes: varint(150) gives 150 % 128 + 128 = 150, then
    // 1.
    ASSERT_EQ(Run(build), "");
    EXPECT_NE(Run("pb.decode('pbt.Outer3', deep)").find("nested too deeply"), std::string::npos);
    // The table is its own child, so without a depth limit encode would recurse without end.
    EXPECT_NE(Run("local t = {} t.child = t pb.encode('pbt.Outer3', t)").find("nested too deeply"),
              std::string::npos);
    // An error below the top level names the innermost field. Here it passes through a map value,
    // yet the message is about tags and not by_id.
    EXPECT_NE(
        Run("local t = {} t.by_id = {[1] = {}} t.by_id[1].tags = 5 pb.encode('pbt.Outer3', t)")
            .find("bad value for field 'pbt.Inner3.tags'"),
        std::string::npos);
    // Fifty levels are fine both ways.
    EXPECT_EQ(Run("local t = {num = 1} for i = 1, 50 do t = {child = t} end\n"
                  "local d = pb.decode('pbt.Outer3', pb.encode('pbt.Outer3', t))\n"
                  "for i = 1, 50 do d = d.child end return d.num"),
              "1");
}

// Here lua is source text for the second argument of pb.encode, which lets a row write expressions
// such as 1 << 40.
struct BadValue {
    const char* type;
    const char* lua;
    const char* error;
};

// A value of the wrong kind and a value out of range give different messages. 1 << 40 is an
// integer, so it fails on range with 1099511627776, while 1.5 fails as not being an integer. The
// 20-digit string for i64 exceeds the 19 digits of the largest 64-bit integer and is reported as a
// wrong type. -2147483649 is one below -2^31. Map errors name the key or value field of the entry
// type, not the map field itself.
const BadValue kBadValues[] = {
    {"pbt.Scalars3", "{i32 = 'abc'}",
     "bad value for field 'pbt.Scalars3.i32' (integer expected, got string)"},
    {"pbt.Scalars3", "{i32 = 1.5}", "(integer expected, got number)"},
    {"pbt.Scalars3", "{i32 = 1 << 40}", "integer 1099511627776 out of range for int32 field"},
    {"pbt.Scalars3", "{u32 = -2147483649}", "out of range for uint32 field"},
    {"pbt.Scalars3", "{i64 = '99999999999999999999'}", "(integer expected, got string)"},
    {"pbt.Scalars3", "{s = 5}", "(string expected, got number)"},
    {"pbt.Scalars3", "{b = 1}", "(boolean expected, got number)"},
    {"pbt.Scalars3", "{d = 'x'}", "(number expected, got string)"},
    {"pbt.Scalars3", "{color = 'PURPLE'}",
     "unknown value 'PURPLE' of enum 'pbt.Color' for field 'pbt.Scalars3.color'"},
    {"pbt.Scalars3", "{color = {}}", "(enum name or integer expected, got table)"},
    {"pbt.Outer3", "{inner = 5}", "bad value for field 'pbt.Outer3.inner' (table expected"},
    {"pbt.Outer3", "{packed_i32 = {1, 'x'}}", "(integer expected, got string)"},
    {"pbt.Outer3", "{packed_i32 = 3}", "(array table expected, got number)"},
    {"pbt.Outer3", "{items = {1}}", "(table expected, got number)"},
    {"pbt.Outer3", "{counts = {[1] = 2}}", "'pbt.Outer3.CountsEntry.key' (string expected"},
    {"pbt.Outer3", "{counts = {a = 'b'}}", "'pbt.Outer3.CountsEntry.value' (integer expected"},
    {"pbt.Outer3", "{by_id = {[1] = 2}}", "(table expected, got number)"},
};

TEST_F(PbMalformedTest, BadLuaValuesRaiseErrors) {
    for (const BadValue& c : kBadValues) {
        SCOPED_TRACE(c.lua);
        std::string result = Run(std::string("return pb.encode('") + c.type + "', " + c.lua + ")");
        // Only a part is compared, so rows can leave out text that other rows already check.
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
    }
}

TEST_F(PbMalformedTest, BadArgumentsAndUnknownTypes) {
    // The message repeats the name as the script wrote it, which is why the second check expects
    // the leading dot.
    EXPECT_NE(Run("pb.encode('pbt.Nope', {})").find("unknown type 'pbt.Nope'"), std::string::npos);
    EXPECT_NE(Run("pb.decode('.pbt.Nope', '')").find("unknown type '.pbt.Nope'"),
              std::string::npos);
    // Wrong argument types are reported by argument position, before a field name could come into
    // it.
    EXPECT_NE(Run("pb.encode('pbt.Scalars3', 5)").find("bad argument #2"), std::string::npos);
    EXPECT_NE(Run("pb.decode('pbt.Scalars3', {})").find("bad argument #2"), std::string::npos);
    EXPECT_NE(Run("pb.encode(nil, {})").find("bad argument #1"), std::string::npos);
}

TEST_F(PbMalformedTest, ModuleStaysUsableAfterErrors) {
    // Both calls must fail, or the checks below would prove nothing. In Lua '\40' is decimal, so
    // the second input is byte 0x28: the tag of i32 with no value after it.
    ASSERT_NE(Run("pb.encode('pbt.Scalars3', {s = 5})"), "");
    ASSERT_NE(Run("pb.decode('pbt.Scalars3', '\\40')"), "");
    // The schema can still change, so no encode or decode was left marked as running.
    EXPECT_EQ(Run("return (pb.load(descriptor_set))"), "true");
    EXPECT_EQ(Run("return pb.decode('pbt.Scalars3', pb.encode('pbt.Scalars3', {s = 'ok'})).s"),
              "ok");
}

}  // namespace
