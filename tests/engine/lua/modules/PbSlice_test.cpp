// pb.slice over bytes written by libprotobuf, and pb.unsafe over a host buffer.
#include "tests/engine/lua/modules/PbLuaFixture.h"

namespace {

class PbSliceTest : public PbLuaFixture {};

TEST_F(PbSliceTest, WalksNestedMessages) {
    // libprotobuf writes fields by number: inner, packed_i32, then num. The chunk relies on that
    // order.
    SetString("wire", FromText("pbt.Outer3", R"(inner { id: 150 name: "abc" } packed_i32: [1, -2]
                                                num: 7)")
                          ->SerializeAsString());
    // Tags are 10 for inner, 26 for packed_i32 and 104 for num, which is 13 * 8. inner has 8
    // bytes: 3 for the id, as 150 takes two after its tag, and 5 for the name. enter reads the
    // length and opens a view whose positions start at 1 again, so level, position, bytes left and
    // size come out as 2 1 8 8. leave returns to the outer view behind the block, and its second
    // result is the level, 1.
    EXPECT_EQ(Run(R"(
        local s = slice.new(wire)
        local out = {}
        local function put(...) for _, v in ipairs({...}) do out[#out + 1] = tostring(v) end end
        put(s:level(), s:pos(), #s == #wire)
        put(s:unpack('v'))                 -- tag of inner
        s:enter()
        put(s:level(), s:pos(), s:len())   -- inside inner: left and size, 3 + 5 bytes
        put(s:unpack('v i v s'))
        put(#s)
        put(select(2, s:leave()))
        put(s:unpack('v'))                 -- tag of packed_i32
        s:enter()
        put(s:unpack('ii'))
        s:leave()
        put(s:unpack('vi'))
        put(#s)
        return table.concat(out, ' ')
    )"),
              "1 1 true 10 2 1 8 8 8 150 18 abc 0 1 26 1 -2 104 7 0");
}

// In the last chunk the string has 20 bytes and abc starts at 18. '*' with 1 goes back to the
// start, where 'v' reads 8. '+' with 2 skips from 2 to 4, and 'v' reads 13. From position 5, '+'
// with 13 lands on 18, where 'c' takes 3 bytes.
TEST_F(PbSliceTest, FormatLettersReadWhatLibprotobufWrote) {
    SetString("wire", FromText("pbt.Scalars3",
                               R"(d: -2.5 f: 0.75 i64: -3 u64: 18446744073709551615 i32: -4
                                  fx64: 9 fx32: 4294967295 b: true s: "xy" u32: 4000000000
                                  sfx32: -6 sfx64: -7 si32: -8 si64: -9)")
                          ->SerializeAsString());
    // The letters follow the field numbers, because that is the order on the wire. Fields 12 and
    // 14 are unset and therefore absent. The largest u64 value appears as -1, since Lua integers
    // are signed 64-bit with the same bits.
    EXPECT_EQ(Run(R"(
        local s = slice.new(wire)
        local out = {}
        local function field(fmt)
            local tag, v = s:unpack('v' .. fmt)
            out[#out + 1] = (tag >> 3) .. '=' .. tostring(v)
        end
        for _, fmt in ipairs({'F', 'f', 'I', 'U', 'i', 'X', 'x', 'b', 's', 'u', 'y', 'Y', 'j', 'J'}) do
            field(fmt)
        end
        return table.concat(out, ' ')
    )"),
              "1=-2.5 2=0.75 3=-3 4=-1 5=-4 6=9 7=4294967295 8=true 9=xy 13=4000000000 15=-6 "
              "16=-7 17=-8 18=-9");
    // Raw forms and cursor moves.
    EXPECT_EQ(Run(R"(
        local s = slice.new('\8\150\1\13\1\0\0\0\17\2\0\0\0\0\0\0\128abc')
        local a, b, c, d = s:unpack('v v v d')
        local e, f, pos = s:unpack('v q @')
        s:unpack('*', 1)
        local first = s:unpack('v')
        s:unpack('+', 2)
        local tag = s:unpack('v')
        return a, b, c, d, e, f == math.mininteger | 2, pos, first, tag,
               s:unpack('@ + c', 13, 3)
    )"),
              "8|150|13|1|17|true|18|8|13|5|abc");
}

TEST_F(PbSliceTest, RangesAndResults) {
    // Of the 9 bytes, 3 to -3 selects 3 to 7, which leaves '\10\3abc'. enter(3, 5) counts within
    // that view and so selects abc. leave(5) asks for more levels than are open and stops at level
    // 1, with the cursor at 6, just past the range that was entered.
    EXPECT_EQ(Run(R"(
        local s = slice.new('xx\10\3abcyy', 3, -3)
        local whole = s:result()
        s:enter(3, 5)
        return whole == '\10\3abc', s:result(), s:level(), select(2, s:leave(5)), s:pos(), #s
    )"),
              "true|abc|2|1|6|0");
    // pb.decode reads what is left of a slice's view.
    EXPECT_EQ(Run(R"(
        local s = slice.new(pb.encode('pbt.Outer3', {inner = {id = 5, name = 'n'}}))
        s:unpack('v')
        s:enter()
        return pb.decode('pbt.Inner3', s).name
    )"),
              "n");
}

TEST_F(PbSliceTest, ReadingPastTheEndIsAnError) {
    // Each pair is a chunk and a part of its error. Byte 128 announces another varint byte that is
    // not there, and the lengths 5 and 9 exceed the two bytes that follow them. '*' to 4 and '+'
    // by -1 would leave a two-byte slice on either side.
    const char* cases[][2] = {
        {"slice.new(''):unpack('v')", "truncated value for format 'v' at position 1"},
        {"slice.new('\\128'):unpack('v')", "truncated value for format 'v'"},
        {"slice.new('abc'):unpack('d')", "truncated value for format 'd'"},
        {"slice.new('\\5ab'):unpack('s')", "truncated value for format 's'"},
        {"slice.new('ab'):unpack('c', 3)", "truncated value for format 'c'"},
        {"slice.new('ab'):unpack('*', 4)", "position out of the slice"},
        {"slice.new('ab'):unpack('+', -1)", "position out of the slice"},
        {"slice.new('ab'):unpack('z')", "invalid format letter 'z'"},
        {"slice.new('\\9ab'):enter()", "truncated length-delimited value"},
        {"slice.new('ab'):enter(1, 3)", "range out of the slice"},
        {"slice.new('ab', 2, 5)", "range out of bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::string result = Run(c[0]);
        EXPECT_NE(result.find(c[1]), std::string::npos) << result;
    }
    // A failed read leaves the cursor where it was.
    EXPECT_EQ(Run("local s = slice.new('\\1\\128') s:unpack('v') pcall(s.unpack, s, 'v')\n"
                  "return s:pos()"),
              "2");
}

TEST_F(PbSliceTest, UnsafeReadsAHostBuffer) {
    // Light userdata holds just the address, so this string has to stay alive and unchanged until
    // the last chunk has run.
    std::string wire =
        FromText("pbt.Outer3", R"(inner { id: 3 } names: ["a", "b"])")->SerializeAsString();
    lua_pushlightuserdata(L(), wire.data());
    lua_setglobal(L(), "address");
    // The size goes along separately because a light userdata carries no length.
    lua_pushinteger(L(), static_cast<lua_Integer>(wire.size()));
    lua_setglobal(L(), "size");
    EXPECT_EQ(Run("local t = unsafe.decode('pbt.Outer3', address, size)\n"
                  "return t.inner.id, t.names[2], #t.names"),
              "3|b|2");
    // The view covers host memory, yet it is read like a slice over a string: the tag of inner,
    // its block, then tag 8 and id 3.
    EXPECT_EQ(Run("local s = unsafe.slice(address, size) s:unpack('v') s:enter()\n"
                  "return s:unpack('vi')"),
              "8|3");
    // Length 0 is a valid empty message, so the fields read as their defaults.
    EXPECT_EQ(Run("local t = unsafe.decode('pbt.Inner3', address, 0) return t.id, t.name == ''"),
              "0|true");
    // A Lua string is refused in place of an address, although it holds bytes.
    EXPECT_NE(Run("unsafe.decode('pbt.Outer3', 'bytes', 5)").find("bad argument #2"),
              std::string::npos);
    EXPECT_NE(Run("unsafe.decode('pbt.Outer3', address, -1)").find("negative length"),
              std::string::npos);
    // One byte short: the cut-off name is reported, nothing past the end is read.
    EXPECT_NE(Run("unsafe.decode('pbt.Outer3', address, size - 1)").find("truncated"),
              std::string::npos);
}

}  // namespace
