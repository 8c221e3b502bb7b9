/*
 * Checks what json.decode makes of a text by passing it through a real Lua state. SetText stores
 * the input in the global text, a chunk started with Run decodes it, and the returned values come
 * back as one string with '|' between them. Valid texts are compared after encoding the result
 * again, or through Lua checks on its type, value and marker. Invalid texts must give nil and a
 * message with an offset. The remaining tests cover the depth limit and the markers that tell an
 * empty array from an empty object.
 */
#include "tests/engine/lua/modules/RapidjsonLuaFixture.h"

#include <string>
#include <vector>

namespace {

// The meaning of expected depends on the test: re-encoded JSON for valid input, the joined results
// of decode for invalid input. std::string is needed because inputs may contain NUL bytes.
struct Case {
    std::string input;
    std::string expected;
};

using RapidjsonDecode = RapidjsonLuaFixture;

// Hands the bytes to Lua as the global `text`, so any byte (NUL included) reaches decode.
void SetText(lua_State* L, const std::string& text) {
    // The explicit length carries a NUL through, and lua_setglobal pops the value, so the stack
    // ends as it began.
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "text");
}

TEST_F(RapidjsonDecode, RoundTripsThroughEncode) {
    // Integers beyond the signed 64-bit range become floats, as the added .0 shows. "-0" is the
    // integer 0, while "-0.0" keeps its sign. The smallest double is about 4.9e-324, so 3e-324
    // rounds up to it and 2e-324, below half of it, rounds to zero. The long number has 17 + 292 =
    // 309 digits and equals the largest double. With a repeated key the last value wins, and the
    // escaped slash comes back plain.
    const std::vector<Case> cases = {
        {R"({"a":[1,2,{"b":null}],"c":true,"d":false,"e":"x"})",
         R"({"a":[1,2,{"b":null}],"c":true,"d":false,"e":"x"})"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"([[],{},[{}],{"a":[]}])", R"([[],{},[{}],{"a":[]}])"},
        {" \t\r\n[ 1 , 2 ]\n ", "[1,2]"},
        {"[null,null]", "[null,null]"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709552000.0"},
        {"-9223372036854775809", "-9223372036854776000.0"},
        {"1.0", "1.0"},
        {"1e2", "100.0"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"0.1", "0.1"},
        {"1.7976931348623157e308", "1.7976931348623157e308"},
        {"2.2250738585072014e-308", "2.2250738585072014e-308"},
        {"123456789012345678901234", "1.2345678901234569e23"},
        {"1E2", "100.0"},
        {"-1.5e+2", "-150.0"},
        {"3e-324", "5e-324"},
        {"2e-324", "0.0"},
        {"-1e-400", "-0.0"},
        {"0.00000000000000000001e-300", "1e-320"},
        {"0.0000000000000000000000000000000000000001e-300", "0.0"},
        {"[17976931348623157" + std::string(292, '0') + "]", "[1.7976931348623157e308]"},
        {R"("\u00e9\u20ac\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {R"("\"\\\/\b\f\n\r\t\u0000")", R"("\"\\/\b\f\n\r\t\u0000")"},
        {R"({"k":1,"k":2})", R"({"k":2})"},
        // Bytes that are not UTF-8 pass through both ways, as the writer does not check them.
        {"\"\xff\xfe\"", "\"\xff\xfe\""},
    };
    for (const Case& c : cases) {
        SetText(L(), c.input);
        // Lua does not define the order of table keys, so sort_keys is what makes the text
        // comparable.
        EXPECT_EQ(Run("return json.encode(json.decode(text), {sort_keys = true})"), c.expected)
            << c.input;
    }
}

TEST_F(RapidjsonDecode, GivesLuaValuesOfTheRightKind) {
    // json.null fills the place of a JSON null, which is why [1,null,3] has length 3 and not a
    // hole. The surrogates d834 and dd1e combine to U+1D11E, four bytes in UTF-8. decode(12) works
    // because Lua turns a number into a string argument. The loop has a fixed bound of 17, so a
    // check that yields nil is caught as well; a new check needs a higher bound.
    EXPECT_EQ(Run(R"(
        local checks = {
            math.type(json.decode('1')) == 'integer',
            math.type(json.decode('1.0')) == 'float',
            json.decode('9223372036854775807') == math.maxinteger,
            json.decode('-9223372036854775808') == math.mininteger,
            json.decode('9223372036854775808') == 2^63,
            json.decode('null') == json.null,
            json.decode('[null]')[1] == json.null,
            json.decode('{"a":null}').a == json.null,
            #json.decode('[1,null,3]') == 3,
            json.decode('"a\\u0000b"') == 'a\0b',
            json.decode('"\\ud834\\udd1e"') == '\xf0\x9d\x84\x9e',
            json.decode('true') == true and json.decode('false') == false,
            json.decode('[1,[2,[3]]]')[2][2][1] == 3,
            json.isarray(json.decode('[]')) and not json.isobject(json.decode('[]')),
            json.isobject(json.decode('{}')) and not json.isarray(json.decode('{}')),
            getmetatable(json.decode('[]')) == getmetatable(json.decode('[1]')),
            json.decode(12) == 12,
        }
        for i = 1, 17 do
            if not checks[i] then return 'check ' .. i .. ' failed' end
        end
        return 'ok')"),
              "ok");
}

TEST_F(RapidjsonDecode, FloatsRoundTripExactly) {
    // Comparing 1/y with 1/x tells -0.0 from 0.0, which are equal themselves. The math.type test
    // needs whole values such as 2^53 + 2 to be written as floats. The fixed seed makes a failure
    // repeatable, and the inner condition skips NaN and the infinities. To count digits, the
    // exponent, sign, point and outer zeros are stripped: "-150.0" becomes 1500, then 15, which is
    // two digits, as many as %.2g needs.
    EXPECT_EQ(Run(R"(
        local values = {0.1, 1/3, math.pi, -1e-7, 5e-324, 2.2250738585072014e-308,
                        1.7976931348623157e308, 123456789.125, 2^53 + 2, -0.0, 1e21, 1e-5}
        for _, x in ipairs(values) do
            local s = json.encode(x)
            local y = json.decode(s)
            if y ~= x or math.type(y) ~= 'float' or 1/y ~= 1/x then
                return 'lost ' .. string.format('%.17g', x) .. ' as ' .. s
            end
        end
        -- Random bit patterns: exact round trip, and no more digits than the shortest %g.
        math.randomseed(7)
        for _ = 1, 5000 do
            local x = string.unpack('<d', string.pack('<i8', math.random(math.mininteger,
                                                                          math.maxinteger)))
            if x == x and x ~= math.huge and x ~= -math.huge then
                local s = json.encode(x)
                if json.decode(s) ~= x then return 'lost ' .. s end
                local shortest = 1
                while tonumber(string.format('%.' .. shortest .. 'g', x)) ~= x do
                    shortest = shortest + 1
                end
                local digits = s:gsub('e.*', ''):gsub('[-.]', ''):gsub('^0+', ''):gsub('0+$', '')
                if #digits ~= shortest then
                    return s .. ' has ' .. #digits .. ' digits, shortest is ' .. shortest
                end
            end
        end
        return 'ok')"),
              "ok");
}

TEST_F(RapidjsonDecode, InvalidTextGivesNilAndTheParserMessageWithOffset) {
    // Offsets are 0-based. A bad escape is reported at its backslash, a number that is too big at
    // its first digit, and cut-off input at its end. In "[01]" the 0 is a complete number, so the
    // 1 at offset 2 stands where a comma should be. A NUL does not end the text: after "[1]" it
    // counts as another value at offset 3. The long number ending in 159 rounds beyond the largest
    // double, unlike the one ending in 157 above.
    const std::vector<Case> cases = {
        {"", "nil|The document is empty. (0)"},
        {"   ", "nil|The document is empty. (3)"},
        {"[1,2", "nil|Missing a comma or ']' after an array element. (4)"},
        {R"({"a":1)", "nil|Missing a comma or '}' after an object member. (6)"},
        {R"({"a")", "nil|Missing a colon after a name of object member. (4)"},
        {"{1:2}", "nil|Missing a name for object member. (1)"},
        {R"("abc)", "nil|Missing a closing quotation mark in string. (4)"},
        {"[1] x", "nil|The document root must not be followed by other values. (4)"},
        {std::string("[1]\0[2]", 7),
         "nil|The document root must not be followed by other values. (3)"},
        {std::string("\"a\0b\"", 5), "nil|Missing a closing quotation mark in string. (2)"},
        {R"("\x")", "nil|Invalid escape character in string. (1)"},
        {R"("\u12g4")", "nil|Incorrect hex digit after \\u escape in string. (1)"},
        {R"("\ud800")", "nil|The surrogate pair in string is invalid. (1)"},
        {R"("\ud800\u0041")", "nil|The surrogate pair in string is invalid. (1)"},
        {"nul", "nil|Invalid value. (3)"},
        {"[01]", "nil|Missing a comma or ']' after an array element. (2)"},
        {"1e400", "nil|Number too big to be stored in double. (0)"},
        {"1.8e308", "nil|Number too big to be stored in double. (0)"},
        {"[1, 184461841e300]", "nil|Number too big to be stored in double. (4)"},
        {"[17976931348623159" + std::string(292, '0') + "]",
         "nil|Number too big to be stored in double. (1)"},
        {"[1,]", "nil|Invalid value. (3)"},
        {"NaN", "nil|Invalid value. (0)"},
        {"// c\n1", "nil|Invalid value. (0)"},
    };
    for (const Case& c : cases) {
        SetText(L(), c.input);
        EXPECT_EQ(Run("return json.decode(text)"), c.expected) << c.input;
    }
    // A wrong argument type raises an error, whereas bad text returns nil and a message.
    EXPECT_NE(Run("return json.decode({})")
                  .find("bad argument #1 to 'decode' (string expected, got table)"),
              std::string::npos);
}

TEST_F(RapidjsonDecode, DepthIsLimitedTo1024Levels) {
    // The loop follows the first element down and counts tables, ending at the innermost array,
    // which has none.
    EXPECT_EQ(Run(R"(
        local t = json.decode(string.rep('[', 1024) .. string.rep(']', 1024))
        local depth = 0
        while t do depth, t = depth + 1, t[1] end
        return depth)"),
              "1024");
    // Offset 1024 is the 1025th bracket, the first one over the limit.
    EXPECT_EQ(Run("return json.decode(string.rep('[', 1025) .. string.rep(']', 1025))"),
              "nil|Nesting deeper than 1024 levels. (1024)");
    // Each level takes 5 bytes, so the 1025th brace is at 1024 * 5 = 5120. The text is never
    // closed, but parsing stops at the limit before that matters.
    EXPECT_EQ(Run("return json.decode(string.rep('{\"a\":', 100000))"),
              "nil|Nesting deeper than 1024 levels. (5120)");
}

TEST_F(RapidjsonDecode, MarkersSurviveARoundTripAndCanBeChanged) {
    // The option turns unmarked empty tables into arrays, so "b" staying {} proves that its marker
    // takes precedence. v is encoded first in the list, before array and object change the markers
    // of its two tables.
    EXPECT_EQ(Run(R"(
        local v = json.decode('{"a":[],"b":{},"c":[{}]}')
        return json.encode(v, {sort_keys = true, empty_table_as_array = true}),
               json.encode(json.array(v.b)), json.encode(json.object(v.a)))"),
              R"({"a":[],"b":{},"c":[{}]}|[]|{})");
}

TEST_F(RapidjsonDecode, MarkerFunctions) {
    // t is marked as an object and then as an array, so the order of the first two checks matters.
    // Clearing package.loaded makes require run the loader again: the module table is new, but the
    // metatable must be shared, or markers from one copy would be unknown to the other. The loop
    // bound of 7 must match the number of checks.
    EXPECT_EQ(Run(R"(
        local t = {}
        local checks = {
            json.object(t) == t and json.isobject(t) and not json.isarray(t),
            json.array(t) == t and json.isarray(t),
            json.isarray(json.array()) and json.isobject(json.object()),
            getmetatable(json.array()) == getmetatable(json.decode('[]')),
            not json.isarray({}) and not json.isobject({}) and not json.isarray(5),
            json.isarray(setmetatable({}, {__jsontype = 'array'})),
            type(json.null) == 'function' and json.null() == json.null,
        }
        for i = 1, 7 do
            if not checks[i] then return 'check ' .. i .. ' failed' end
        end
        package.loaded.rapidjson = nil
        local again = require 'rapidjson'
        return again ~= json and getmetatable(again.object()) == getmetatable(json.object()))"),
              "true");
    // Marking sets a metatable, so a table that already has a foreign one is refused and keeps it.
    EXPECT_NE(Run("return json.object(setmetatable({}, {}))")
                  .find("bad argument #1 to 'object' (table already has a metatable)"),
              std::string::npos);
    EXPECT_NE(Run("return json.array(5)").find("bad argument #1 to 'array'"), std::string::npos);
}

}  // namespace
