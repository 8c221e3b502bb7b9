// Conversions between Lua values and host types.

#include <string>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using ConversionTest = LuaFixture;

// Echo takes a string-to-string map and hands it straight back, so one call converts from Lua and
// to Lua.
TEST_F(ConversionTest, StringMapsRoundTrip) {
    EXPECT_EQ(EvalString("local m = Nexil.Test.Convert.Echo({event = 'login', res = 'success'})\n"
                         "return m.event .. '/' .. m.res"),
              "login/success");
    // The number 1 is refused as a map value, although Lua itself would coerce it to '1', and one
    // bad entry rejects the whole call.
    EXPECT_EQ(ErrorOf("Nexil.Test.Convert.Echo({event = 1})"),
              "invalid arguments to Nexil.Test.Convert.Echo!");
}

TEST_F(ConversionTest, ObjectMapsKeepEveryKindOfValue) {
    // Kinds answers each key with the Lua type code of its value. Concatenated in the order n, s,
    // b, t, f, u, they give "341567", the same digits the expected string builds from the LUA_T
    // constants.
    EXPECT_EQ(EvalString("local k = Nexil.Test.Convert.Kinds({n = 1, s = 'x', b = false, t = {}, "
                         "f = print, u = Nexil.Test.Counter()})\n"
                         "return k.n .. k.s .. k.b .. k.t .. k.f .. k.u"),
              std::to_string(LUA_TNUMBER) + std::to_string(LUA_TSTRING) +
                  std::to_string(LUA_TBOOLEAN) + std::to_string(LUA_TTABLE) +
                  std::to_string(LUA_TFUNCTION) + std::to_string(LUA_TUSERDATA));
}

TEST_F(ConversionTest, ListsFromAndToSequences) {
    // 1 << 40 does not fit in 32 bits, so the sum comes out right only if elements travel as
    // 64-bit integers.
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Sum({1, 2, 3, 1 << 40})").AsInteger(),
              6 + (std::int64_t{1} << 40));
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Sum({})").AsInteger(), 0);
    // The result joins the length 3 and the third word, which also shows that the list arrives
    // with indices starting at 1.
    EXPECT_EQ(EvalString("local w = Nexil.Test.Convert.Words('a bb ccc') return #w .. w[3]"),
              "3ccc");
    EXPECT_EQ(ErrorOf("Nexil.Test.Convert.Sum({1, 'x'})"),
              "invalid arguments to Nexil.Test.Convert.Sum!");
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Grid({a = {1, 2}, b = {3}})").AsInteger(), 3);
}

TEST_F(ConversionTest, BytesAreBinarySafeStrings) {
    // The zero byte must not end the string in either direction, so the expected value is built
    // with an explicit length of 4. Its literal is split after \xff because a following 'b' would
    // be read as another hex digit.
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Reverse('a\\0b\\255')").AsString(),
              std::string("\xff"
                          "b\0a",
                          4));
}

TEST_F(ConversionTest, OptionalIsNil) {
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Length('abcd')").AsInteger(), 4);
    // nil becomes an empty optional and the empty result becomes nil again. tostring is needed
    // because EvalString would give "<0>" for a nil.
    EXPECT_EQ(EvalString("return tostring(Nexil.Test.Convert.Length(nil))"), "nil");
}

TEST_F(ConversionTest, IntegersMustFitTheirType) {
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Byte(255)").AsInteger(), 255);
    EXPECT_EQ(Eval("return Nexil.Test.Convert.Byte('7')").AsInteger(), 7);
    // 256 and -1 lie outside 0 to 255, 1.5 has no integer value, 'x' is no numeral and true is no
    // number.
    for (const char* bad : {"256", "-1", "1.5", "'x'", "true"}) {
        EXPECT_EQ(ErrorOf(std::string("Nexil.Test.Convert.Byte(") + bad + ")"),
                  "invalid arguments to Nexil.Test.Convert.Byte!")
            << bad;
    }
    // 64-bit unsigned values keep their bit pattern.
    EXPECT_EQ(Eval("return Nexil.Test.Convert.U64(-1)").AsInteger(), -1);
}

}  // namespace
}  // namespace Nexil::Testing
