// pb.encode and pb.decode against libprotobuf's DynamicMessage on the same schemas.
#include "tests/engine/lua/modules/PbLuaFixture.h"

#include <google/protobuf/reflection.h>

namespace gpb = google::protobuf;

namespace {

// The values are bit flags, tested with `&`: kBoth is 3 = 1 | 2, so such a row passes both checks
// in the loop.
enum Direction { kEncode = 1, kDecode = 2, kBoth = 3 };

// One row gives the same message twice, as a Lua table and as text format, so that either side can
// be checked against libprotobuf.
struct CodecCase {
    const char* name;
    const char* type;
    const char* lua;   // the table as scripts write it (and, for kDecode, as decode returns it)
    const char* text;  // the same message in libprotobuf's text format
    int directions;
    bool sameBytes;  // encode writes exactly libprotobuf's bytes (not for maps: their order)
};

const CodecCase kCases[] = {
    {"proto3 extremes of every kind", "pbt.Scalars3",
     R"({d = 1.5, f = -2.5, i64 = math.maxinteger, u64 = -1, i32 = -1, fx64 = -1,
         fx32 = 4294967295, b = true, s = 'h\0\xC3\xA9', by = '\0\255', u32 = 4294967295,
         color = 'BLUE', sfx32 = -2147483648, sfx64 = math.mininteger, si32 = -2147483648,
         si64 = math.mininteger, opt = 5})",
     R"(d: 1.5 f: -2.5 i64: 9223372036854775807 u64: 18446744073709551615 i32: -1
        fx64: 18446744073709551615 fx32: 4294967295 b: true s: "h\000\303\251" by: "\000\377"
        u32: 4294967295 color: BLUE sfx32: -2147483648 sfx64: -9223372036854775808
        si32: -2147483648 si64: -9223372036854775808 opt: 5)",
     kBoth, true},
    {"proto3 other signs", "pbt.Scalars3",
     R"({i64 = math.mininteger, i32 = 2147483647, si32 = 2147483647, si64 = math.maxinteger,
         u64 = math.mininteger, sfx32 = 2147483647, sfx64 = math.maxinteger, d = -1e300,
         f = 1e-30, color = 'RED'})",
     R"(i64: -9223372036854775808 i32: 2147483647 si32: 2147483647
        si64: 9223372036854775807 u64: 9223372036854775808 sfx32: 2147483647
        sfx64: 9223372036854775807 d: -1e300 f: 1e-30 color: RED)",
     kEncode, true},
    {"proto3 zero values are not written, optional ones are", "pbt.Scalars3",
     R"({i32 = 0, s = '', b = false, d = 0, color = 'COLOR_UNSPECIFIED', opt = 0})", "opt: 0",
     kEncode, true},
    {"enum by number, integral float, numeric strings", "pbt.Scalars3",
     R"({color = 2, i32 = 3.0, i64 = '#-5', u64 = '0xFFFFFFFFFFFFFFFF', si64 = '12'})",
     "color: GREEN i32: 3 i64: -5 u64: 18446744073709551615 si64: 12", kEncode, true},
    {"negative zero is not the default", "pbt.Scalars3", "{d = -0.0}", "d: -0", kEncode, true},
    {"nested and repeated", "pbt.Outer3",
     R"({inner = {id = 1, name = 'a', tags = {1, 2, 3}},
         items = {{id = 2}, {id = 3, name = 'x'}, {}},
         packed_i32 = {1, -1, 300}, packed_si64 = {-5, math.maxinteger, math.mininteger},
         packed_d = {0.5, -1}, colors = {'RED', 'BLUE', 'COLOR_UNSPECIFIED'},
         unpacked_i32 = {7, -8}, names = {'p', '', 'q'}, packed_fx32 = {1, 4294967295},
         packed_b = {true, false}})",
     R"(inner { id: 1 name: "a" tags: [1, 2, 3] }
        items { id: 2 } items { id: 3 name: "x" } items {}
        packed_i32: [1, -1, 300]
        packed_si64: [-5, 9223372036854775807, -9223372036854775808]
        packed_d: [0.5, -1] colors: [RED, BLUE, COLOR_UNSPECIFIED] unpacked_i32: [7, -8]
        names: ["p", "", "q"] packed_fx32: [1, 4294967295] packed_b: [true, false])",
     kBoth, true},
    {"maps", "pbt.Outer3",
     R"({counts = {a = 1, b = -2, [''] = 0},
         by_id = {[5] = {id = 5, name = 'five'}, [-1] = {}},
         flags = {[true] = 'y', [false] = ''},
         by_i64 = {[math.mininteger] = 'GREEN', [0] = 'COLOR_UNSPECIFIED'}})",
     R"(counts { key: "a" value: 1 } counts { key: "b" value: -2 } counts { key: "" value: 0 }
        by_id { key: 5 value { id: 5 name: "five" } } by_id { key: -1 value {} }
        flags { key: true value: "y" } flags { key: false value: "" }
        by_i64 { key: -9223372036854775808 value: GREEN } by_i64 { key: 0 value: COLOR_UNSPECIFIED })",
     kBoth, false},
    {"oneof integer member with zero value", "pbt.Outer3", "{num = 0}", "num: 0", kBoth, true},
    {"oneof message member", "pbt.Outer3", "{msg = {id = 9}}", "msg { id: 9 }", kBoth, true},
    {"oneof string member and recursion", "pbt.Outer3",
     "{child = {child = {text = 'deep'}}, text = ''}",
     R"(child { child { text: "deep" } } text: "")", kBoth, true},
    {"proto2 values equal to their defaults are written", "pbt.Scalars2",
     "{req = 0, i32 = -7, s = 'hello', b = true, level = 'MID'}",
     R"(req: 0 i32: -7 s: "hello" b: true level: MID)", kBoth, true},
    {"proto2 every kind", "pbt.Scalars2",
     R"({i32 = -2147483648, i64 = math.mininteger, u32 = 4294967295, u64 = -1,
         si32 = 2147483647, si64 = math.maxinteger, fx32 = 0, fx64 = 0, sfx32 = -1,
         sfx64 = -1, f = 0.25, d = 1e300, b = false, s = '', by = 'x', level = 'HIGH',
         level2 = 'LOW', req = 1, nums = {1, 2, -3}, packed_nums = {-1, 0},
         next = {req = 2, a = 'z', next = {req = 3}}, bnum = math.maxinteger,
         inner = {id = 4, tags = {5}}})",
     R"(i32: -2147483648 i64: -9223372036854775808 u32: 4294967295
        u64: 18446744073709551615 si32: 2147483647 si64: 9223372036854775807 fx32: 0 fx64: 0
        sfx32: -1 sfx64: -1 f: 0.25 d: 1e300 b: false s: "" by: "x" level: HIGH level2: LOW
        req: 1 nums: [1, 2, -3] packed_nums: [-1, 0]
        next { req: 2 a: "z" next { req: 3 } } bnum: 9223372036854775807
        inner { id: 4 tags: [5] })",
     kBoth, true},
    {"proto2 enum by number", "pbt.Scalars2", "{req = 1, level = 10}", "req: 1 level: HIGH",
     kEncode, true},
};

class PbCodecTest : public PbLuaFixture {};

// libprotobuf stands on the other side in both directions: it parses what pb.encode wrote, and
// pb.decode reads what it serialized. A mistake shared by encode and decode would therefore still
// show, which a plain round trip through pb would miss.
TEST_F(PbCodecTest, EncodeAndDecodeAgreeWithLibprotobuf) {
    // Without defaults a decoded table holds just the fields found on the wire. Otherwise deepdiff
    // would report extra keys that the rows don't list. Run returns an empty string for a chunk
    // without results, so comparing with "" also catches a raised error.
    ASSERT_EQ(Run("pb.option 'no_default_values'"), "");
    for (const CodecCase& c : kCases) {
        // Adds the row's name to any failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        std::string type = c.type;
        auto expected = FromText(type, c.text);
        if (c.directions & kEncode) {
            // The bytes go into a global instead of being returned, so that a Lua error text can't
            // be mistaken for encoded data.
            ASSERT_EQ(Run("wire = pb.encode('" + type + "', " + c.lua + ")"), "");
            std::string wire = GetString("wire");
            auto parsed = NewMessage(type);
            ASSERT_TRUE(parsed->ParseFromString(wire)) << Hex(wire);
            // Comparing parsed messages ignores the order of map entries, so this check holds for
            // every row, unlike the byte comparison below.
            EXPECT_EQ(Differences(*parsed, *expected), "");
            if (c.sameBytes) {
                // Hex keeps a mismatch readable, as the raw bytes may contain zeros and control
                // characters.
                EXPECT_EQ(Hex(wire), Hex(expected->SerializeAsString()));
            }
        }
        if (c.directions & kDecode) {
            // Passing the bytes as a global with an explicit length avoids having to escape them
            // inside the Lua source.
            SetString("wire", expected->SerializeAsString());
            // deepdiff gives nil when both tables agree, which Run turns into the text "nil".
            EXPECT_EQ(Run("return deepdiff(pb.decode('" + type + "', wire), " + c.lua + ")"),
                      "nil");
        }
    }
}

TEST_F(PbCodecTest, NegativeInt32IsATenByteVarint) {
    // 0x28 is 40 = 5 << 3 | 0, field 5 as a varint. The value is sign-extended to 64 bits before
    // it is written: nine bytes carry 7 bits each, 63 in all, and the last byte 01 carries the
    // remaining one. The five-byte form checked at the end has 4 * 7 + 4 = 32 set bits, which must
    // also be read as -1.
    EXPECT_EQ(Run("return pb.tohex(pb.encode('pbt.Scalars3', {i32 = -1}))"),
              "28 FF FF FF FF FF FF FF FF FF 01");
    EXPECT_EQ(Run("return pb.decode('pbt.Scalars3', pb.fromhex('28 FF FF FF FF FF FF FF FF FF "
                  "01')).i32"),
              "-1");
    // libprotobuf also reads a negative int32 written in five bytes.
    EXPECT_EQ(Run("return pb.decode('pbt.Scalars3', pb.fromhex('28 FF FF FF FF 0F')).i32"), "-1");
}

// A parser has to accept repeated scalars in both forms whatever the schema says, because the wire
// type in the tag tells which one follows.
TEST_F(PbCodecTest, RepeatedScalarsDecodeInBothForms) {
    ASSERT_EQ(Run("pb.option 'no_default_values'"), "");
    const char* text = "packed_i32: [1, -1, 300] packed_si64: [-5, 7] colors: [RED, BLUE]";
    const char* lua =
        "{packed_i32 = {1, -1, 300}, packed_si64 = {-5, 7}, colors = {'RED', 'BLUE'}}";
    // Unpacked on the wire, packed in the schema; then the other way round.
    SetString("wire", FromText("pbt.Unpacked3", text)->SerializeAsString());
    // The bytes were written by one message type and are read by another that has the same fields
    // with the opposite packing.
    EXPECT_EQ(Run(std::string("return deepdiff(pb.decode('pbt.Outer3', wire), ") + lua + ")"),
              "nil");
    SetString("wire", FromText("pbt.Outer3", text)->SerializeAsString());
    EXPECT_EQ(Run(std::string("return deepdiff(pb.decode('pbt.Unpacked3', wire), ") + lua + ")"),
              "nil");

    // An empty packed run leaves the field absent, as libprotobuf's field size 0 would.
    EXPECT_EQ(Run("return pb.decode('pbt.Outer3', '\\26\\0').packed_i32"), "nil");

    // Elements of two repeated fields interleaved, one of them split over two packed runs.
    std::string wire = "\x38\x01\x18\x05\x38\x02\x1A\x02\x06\x07";
    // Decoded by hand: 38 is 7 << 3 | 0 and 18 is 3 << 3 | 0, so the bytes give unpacked_i32 1,
    // packed_i32 5 and unpacked_i32 2. Then 1A is 3 << 3 | 2, a packed run of 2 bytes holding 6
    // and 7. Each field has to append to the list it already started, giving {1, 2} and {5, 6, 7}.
    auto parsed = NewMessage("pbt.Outer3");
    // Parsing the handwritten bytes with libprotobuf first confirms that the expected values are
    // right before pb is held to them.
    ASSERT_TRUE(parsed->ParseFromString(wire));
    EXPECT_EQ(
        Differences(*parsed, *FromText("pbt.Outer3", "unpacked_i32: [1, 2] packed_i32: [5, 6, 7]")),
        "");
    SetString("wire", wire);
    EXPECT_EQ(Run("return deepdiff(pb.decode('pbt.Outer3', wire), "
                  "{unpacked_i32 = {1, 2}, packed_i32 = {5, 6, 7}})"),
              "nil");
}

// Covers what happens when a singular field occurs twice: scalars are replaced, submessages are
// merged, and a oneof keeps just the member that came last.
TEST_F(PbCodecTest, LaterValuesWinAndMessagesMerge) {
    ASSERT_EQ(Run("pb.option 'no_default_values'"), "");
    // inner{id:1 name:"a"} inner{id:2}, then num:4 replaced by text:"t" of the same oneof.
    std::string wire = "\x0A\x05\x08\x01\x12\x01\x61\x0A\x02\x08\x02\x68\x04\x72\x01\x74";
    // The tags are 0A = 1 << 3 | 2 for inner, 68 = 13 << 3 | 0 for num and 72 = 14 << 3 | 2 for
    // text. The first inner is 5 bytes long, the second 2.
    auto parsed = NewMessage("pbt.Outer3");
    ASSERT_TRUE(parsed->ParseFromString(wire));
    // The name "a" comes from the first inner and the id 2 from the second. A decoder that started
    // a new table for the second one would lose the name.
    EXPECT_EQ(
        Differences(*parsed, *FromText("pbt.Outer3", R"(inner { id: 2 name: "a" } text: "t")")),
        "");
    SetString("wire", wire);
    EXPECT_EQ(Run("return deepdiff(pb.decode('pbt.Outer3', wire), "
                  "{inner = {id = 2, name = 'a'}, text = 't'})"),
              "nil");
}

TEST_F(PbCodecTest, UnknownFieldsAreSkipped) {
    ASSERT_EQ(Run("pb.option 'no_default_values'"), "");
    // Every wire type: Scalars3 has varint, fixed32, fixed64 and length-delimited fields.
    SetString("wire",
              FromText("pbt.Scalars3", R"(d: 1 f: 2 i64: 3 s: "x" fx32: 4 b: true sfx64: 5 opt: 6)")
                  ->SerializeAsString());
    // Few3 knows b but none of the other fields set here. Each unknown field must be skipped by
    // exactly its own size, or the tag of b would be read from the wrong position.
    EXPECT_EQ(Run("return deepdiff(pb.decode('pbt.Few3', wire), {b = true})"), "nil");
    // Groups, one inside the other, with the numbers 100 and 101.
    std::string groups = "\xA3\x06\x08\x01\xAB\x06\xAC\x06\xA4\x06\x40\x01";
    // Tags above 15 take two bytes: A3 06 is 0x23 + (6 << 7) = 803 = 100 << 3 | 3, the start of
    // group 100. AB 06 and AC 06 open and close group 101 inside it, and A4 06 closes group 100.
    // The final 40 01 is b = true, which is found only if skipping stops at the matching end tag
    // rather than at the first one.
    auto parsed = NewMessage("pbt.Few3");
    ASSERT_TRUE(parsed->ParseFromString(groups));
    SetString("wire", groups);
    EXPECT_EQ(Run("return deepdiff(pb.decode('pbt.Few3', wire), {b = true})"), "nil");
}

TEST_F(PbCodecTest, DecodeOffsetAndLength) {
    ASSERT_EQ(Run("pb.option 'no_default_values'"), "");
    // Offsets count from 1 as in Lua's string functions. The two bytes 'xx' put the message at 3,
    // and id = 7 encodes to the 2 bytes 08 07, so the trailing 'yy' is never read.
    EXPECT_EQ(Run("local w = 'xx' .. pb.encode('pbt.Inner3', {id = 7}) .. 'yy'\n"
                  "return pb.decode('pbt.Inner3', w, 3, 2).id"),
              "7");
    // Offset 4 in a string of 3 bytes is just past the end. It is valid and decodes as an empty
    // message, while offset 5 is an error.
    EXPECT_EQ(Run("return next(pb.decode('pbt.Inner3', 'abc', 4))"), "nil");
    EXPECT_NE(Run("pb.decode('pbt.Inner3', 'abc', 5)").find("offset out of the data"),
              std::string::npos);
    // Two bytes remain from offset 2, so a length of 3 is too long by one.
    EXPECT_NE(Run("pb.decode('pbt.Inner3', 'abc', 2, 3)").find("length out of the data"),
              std::string::npos);
}

// With use_default_values every singular field outside a oneof gets libprotobuf's default.
TEST_F(PbCodecTest, DefaultValuesMatchLibprotobuf) {
    for (const char* type : {"pbt.Scalars2", "pbt.Scalars3"}) {
        SCOPED_TRACE(type);
        // Decoding an empty string leaves every value in t to the defaults. Enums are requested as
        // numbers so that they can be compared with GetEnumValue.
        ASSERT_EQ(Run(std::string("pb.option 'use_default_values' pb.option 'enum_as_value'\n"
                                  "t = pb.decode('") +
                      type + "', '')"),
                  "");
        auto message = NewMessage(type);
        // Nothing is ever set on this message, so reading a field through reflection returns the
        // default declared in the schema.
        const gpb::Message& prototype = *message;
        const gpb::Reflection& r = *prototype.GetReflection();
        const gpb::Descriptor& d = *prototype.GetDescriptor();
        // The table stays on the stack during the loop. Each field value is pushed above it and
        // popped before the next turn, on the `continue` path too, so that index -1 is the table
        // again when lua_getfield runs.
        lua_getglobal(L(), "t");
        for (int i = 0; i < d.field_count(); ++i) {
            const gpb::FieldDescriptor* f = d.field(i);
            SCOPED_TRACE(f->name());
            lua_getfield(L(), -1, f->name().c_str());
            // The last condition excludes proto3 `optional` fields. libprotobuf wraps them in a
            // synthetic oneof, which containing_oneof reports but real_containing_oneof does not.
            // Plain proto2 optional fields have presence but no oneof, so they do get a default.
            bool expectValue = !f->is_repeated() && f->real_containing_oneof() == nullptr &&
                               f->cpp_type() != gpb::FieldDescriptor::CPPTYPE_MESSAGE &&
                               !(f->has_presence() && f->containing_oneof() != nullptr);
            if (!expectValue) {
                EXPECT_TRUE(lua_isnil(L(), -1));
                lua_pop(L(), 1);
                continue;
            }
            switch (f->cpp_type()) {
                case gpb::FieldDescriptor::CPPTYPE_INT32:
                    EXPECT_EQ(lua_tointeger(L(), -1), r.GetInt32(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_INT64:
                    EXPECT_EQ(lua_tointeger(L(), -1), r.GetInt64(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_UINT32:
                    EXPECT_EQ(lua_tointeger(L(), -1), r.GetUInt32(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_UINT64:
                    // Lua holds the 64 bits as a signed integer, so values from 2^63 up appear
                    // negative until they are cast back.
                    EXPECT_EQ(static_cast<uint64_t>(lua_tointeger(L(), -1)),
                              r.GetUInt64(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_DOUBLE:
                    EXPECT_EQ(lua_tonumber(L(), -1), r.GetDouble(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_FLOAT:
                    // Widening a float to a double is exact, so the two can be compared without a
                    // tolerance.
                    EXPECT_EQ(lua_tonumber(L(), -1), r.GetFloat(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_BOOL:
                    // lua_toboolean also returns 0 for nil, so a missing field would pass for
                    // false without this type check.
                    EXPECT_TRUE(lua_isboolean(L(), -1));
                    EXPECT_EQ(lua_toboolean(L(), -1) != 0, r.GetBool(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_ENUM:
                    EXPECT_EQ(lua_tointeger(L(), -1), r.GetEnumValue(prototype, f));
                    break;
                case gpb::FieldDescriptor::CPPTYPE_STRING:
                    // lua_tostring returns a null pointer for nil, which must not reach the
                    // comparison with a std::string, so the test stops here instead.
                    ASSERT_EQ(lua_type(L(), -1), LUA_TSTRING);
                    EXPECT_EQ(lua_tostring(L(), -1), r.GetString(prototype, f));
                    break;
                default:
                    break;
            }
            lua_pop(L(), 1);
        }
        lua_pop(L(), 1);
    }
}

// Options last from one Run to the next within a test, so the checks of the initial mode have to
// come before the first pb.option. At the end, setting the custom defaults of Inner3 to nil brings
// the schema's own back: id is 0 and name is empty again.
TEST_F(PbCodecTest, DefaultModes) {
    // auto (the initial mode): proto3 tables get defaults, proto2 tables do not.
    EXPECT_EQ(Run("local t = pb.decode('pbt.Scalars3', '')\n"
                  "return t.i32, t.s == '', t.b, t.color, t.opt, t.num, t.inner"),
              "0|true|false|COLOR_UNSPECIFIED|nil|nil|nil");
    // next started from 'req' returns nil when no key follows it, and raises an error if 'req'
    // itself is missing from the table.
    EXPECT_EQ(Run("return next(pb.decode('pbt.Scalars2', pb.encode('pbt.Scalars2', {req = 1})), "
                  "'req')"),
              "nil");
    // Nested messages follow their own syntax.
    EXPECT_EQ(Run("local t = pb.decode('pbt.Outer3', pb.encode('pbt.Outer3', {items = {{}}, "
                  "by_id = {[1] = {}}}))\n"
                  "return t.items[1].id, t.by_id[1].name == '', t.num"),
              "0|true|nil");

    // req keeps the 1 read from the wire, and the proto2 fields that were not sent get the
    // defaults declared in their schema, such as -7 for i32.
    EXPECT_EQ(Run("pb.option 'use_default_values'\n"
                  "local t = pb.decode('pbt.Scalars2', pb.encode('pbt.Scalars2', {req = 1}))\n"
                  "return t.req, t.i32, t.i64, t.u32, t.f, t.d, t.b, t.s, t.level, t.level2, t.a"),
              "1|-7|-9000000000|4000000000|1.5|-2.25|true|hello|MID|LOW|nil");

    EXPECT_EQ(Run("pb.option 'no_default_values'\nreturn next(pb.decode('pbt.Scalars3', ''))"),
              "nil");

    // In this mode the defaults are not copied into the result. rawget finds nothing, while a
    // normal read reaches -7 through __index, which is the very table that pb.defaults returns.
    EXPECT_EQ(Run("pb.option 'use_default_metatable'\n"
                  "local t = pb.decode('pbt.Scalars2', pb.encode('pbt.Scalars2', {req = 1}))\n"
                  "return rawget(t, 'i32'), t.i32, t.req, "
                  "getmetatable(t).__index == pb.defaults('pbt.Scalars2')"),
              "nil|-7|1|true");

    // A script's own defaults table is what use_default_values copies.
    EXPECT_EQ(Run("pb.option 'use_default_values'\n"
                  "pb.defaults('pbt.Inner3', {name = 'anon', id = -1})\n"
                  "local t = pb.decode('pbt.Inner3', pb.encode('pbt.Inner3', {id = 3}))\n"
                  "local custom = t.id .. ',' .. t.name\n"
                  "pb.defaults('pbt.Inner3', nil)\n"
                  "t = pb.decode('pbt.Inner3', '')\n"
                  "return custom, t.id, t.name == ''"),
              "3,anon|0|true");
}

TEST_F(PbCodecTest, EnumAndInt64Options) {
    // 2^31 // 1 is the float 2147483648.0, as `^` always gives a float in Lua, so this also
    // encodes an integral float beyond the int32 range.
    ASSERT_EQ(Run("wire = pb.encode('pbt.Scalars3', {color = 'BLUE', i64 = math.maxinteger, "
                  "u64 = -1, sfx64 = -5, si64 = 2^31 // 1, fx64 = 7})"),
              "");
    EXPECT_EQ(Run("local t = pb.decode('pbt.Scalars3', wire) return t.color, t.i64"),
              "BLUE|9223372036854775807");
    // Values outside the int32 range get a '#' in front: 2147483648 is one above the largest int32
    // and has it, while -5 and 7 do not. The enum option also applies to pb.defaults, where color
    // is 0. It stays on for the round trip below, so color is encoded there from the number -3.
    EXPECT_EQ(Run("pb.option 'enum_as_value' pb.option 'int64_as_string'\n"
                  "local t = pb.decode('pbt.Scalars3', wire)\n"
                  "return t.color, t.i64, t.u64, t.sfx64, t.si64, t.fx64, pb.defaults("
                  "'pbt.Scalars3').color"),
              "-3|#9223372036854775807|#18446744073709551615|-5|#2147483648|7|0");
    // The hex form shows the 64 bits as unsigned, so u64 = -1 becomes sixteen f digits.
    EXPECT_EQ(Run("pb.option 'int64_as_hexstring'\n"
                  "local t = pb.decode('pbt.Scalars3', wire) return t.u64, t.i64"),
              "#0xffffffffffffffff|#0x7fffffffffffffff");
    // What decode hands out in the string forms, encode takes back.
    EXPECT_EQ(Run("pb.option 'int64_as_string'\n"
                  "local t = pb.decode('pbt.Scalars3', wire)\n"
                  "return pb.encode('pbt.Scalars3', t) == wire"),
              "true");
    EXPECT_EQ(Run("pb.option 'enum_as_name' pb.option 'int64_as_number'\n"
                  "return pb.decode('pbt.Scalars3', wire).color"),
              "BLUE");
    EXPECT_NE(Run("pb.option 'no_such_option'").find("invalid option 'no_such_option'"),
              std::string::npos);
}

// 28 00 is field 5 as a varint 0, and 4A 00 is 9 << 3 | 2 with length 0, the empty string. Fields
// missing from the table are not written in this mode either.
TEST_F(PbCodecTest, EncodeDefaultValuesWritesProto3Zeros) {
    EXPECT_EQ(Run("pb.option 'encode_default_values'\n"
                  "return pb.tohex(pb.encode('pbt.Scalars3', {i32 = 0, s = ''}))"),
              "28 00 4A 00");
    // With the option off again both zeros are dropped, and a message of 0 bytes remains.
    EXPECT_EQ(Run("pb.option 'no_encode_default_values'\n"
                  "return #pb.encode('pbt.Scalars3', {i32 = 0, s = ''})"),
              "0");
}

TEST_F(PbCodecTest, HexHelpers) {
    // Lua's \171 is decimal, hence AB. The second argument is a starting position counted from 1,
    // so tohex('abc', 2) skips the 'a'. The empty third result accounts for the trailing '|'.
    EXPECT_EQ(Run("return pb.tohex('\\0\\1\\171\\255'), pb.tohex('abc', 2), pb.tohex('')"),
              "00 01 AB FF|62 63|");
    // Digits of either case are accepted, and spaces and newlines between bytes are ignored: 0a,
    // 1B and ff are 10, 27 and 255.
    EXPECT_EQ(Run("return pb.fromhex('0a 1B\\nff') == '\\10\\27\\255'"), "true");
    EXPECT_NE(Run("pb.fromhex('0g')").find("invalid hex digit"), std::string::npos);
    EXPECT_NE(Run("pb.fromhex('abc')").find("odd number"), std::string::npos);
}

}  // namespace
