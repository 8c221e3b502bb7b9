/*
 * Checks the exact text json.encode gives for Lua values, the effect of its options and the errors
 * it raises. Each test hands a Lua chunk to Run, which returns the chunk's results as one string
 * joined by '|', or a string that starts with "error: " when the chunk raises. Case tables are
 * pasted into chunks as source text, so a failing row prints the expression behind it. Rows with
 * several keys rely on sort_keys, because Lua gives no fixed order for table keys; the unsorted
 * test decodes its output again instead of comparing text.
 */
#include "tests/engine/lua/modules/RapidjsonLuaFixture.h"

#include <string>
#include <vector>

namespace {

struct Case {
    // Pasted in as the first argument of json.encode, so it must be a single expression; a row
    // that needs statements wraps them in a function called on the spot.
    std::string lua;
    // The whole expected output in the value table, but only a fragment of the message in the
    // error table.
    std::string json;
};

using RapidjsonEncode = RapidjsonLuaFixture;

// Keys 1 to n make an array; a gap, a string key or a key such as 0 makes an object, so {1, nil,
// 3} gives {"1":1,"3":3}. The json.array mark overrides this and drops x = 4. Floats keep a
// fraction or exponent: 2^63 is a float in Lua and ends in .0, while math.maxinteger does not. A
// table used twice is written twice, as it is no cycle.
TEST_F(RapidjsonEncode, WritesEveryValueKind) {
    // Keys sorted so tables with several keys have one exact text.
    const std::vector<Case> cases = {
        {"nil", "null"},
        {"json.null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"0", "0"},
        {"-7", "-7"},
        {"math.maxinteger", "9223372036854775807"},
        {"math.mininteger", "-9223372036854775808"},
        {"1.0", "1.0"},
        {"-0.0", "-0.0"},
        {"0.1", "0.1"},
        {"1/3", "0.3333333333333333"},
        {"2^63", "9223372036854776000.0"},
        {"1e21", "1e21"},
        {"1e300", "1e300"},
        {"5e-324", "5e-324"},
        {R"('a"b\\c/' .. '\n\t')", R"("a\"b\\c/\n\t")"},
        {R"('a\0b\1\31')", R"("a\u0000b\u0001\u001F")"},
        {R"('\xc3\xa9\xff')", "\"\xc3\xa9\xff\""},
        {"{}", "{}"},
        {"{1, 'two', true}", R"([1,"two",true])"},
        {"{1, nil, 3}", R"({"1":1,"3":3})"},
        {"{[1] = 'a', [2] = 'b', x = 1}", R"({"1":"a","2":"b","x":1})"},
        {"{[0] = 1, [-1] = 2, [1.5] = 3}", R"({"-1":2,"0":1,"1.5":3})"},
        {"{a = {b = {c = {1, {}}}}}", R"({"a":{"b":{"c":[1,{}]}}})"},
        {"json.array()", "[]"},
        {"json.object()", "{}"},
        {"json.array({1, json.null, 3, x = 4})", "[1,null,3]"},
        {"json.object({1, 2})", R"({"1":1,"2":2})"},
        {"{json.array(), json.object(), {}}", "[[],{},{}]"},
        {"setmetatable({}, {__jsontype = 'array'})", "[]"},
        {"(function() local s = {1} return {s, s} end)()", "[[1],[1]]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run("return json.encode(" + c.lua + ", {sort_keys = true})"), c.json) << c.lua;
    }
}

TEST_F(RapidjsonEncode, EmptyTableAsArrayOnlyAffectsUnmarkedEmptyTables) {
    const std::string options = "{empty_table_as_array = true, sort_keys = true}";
    EXPECT_EQ(Run("return json.encode({}, " + options + ")"), "[]");
    // The unmarked a follows the option and becomes [], while the json.object() mark on b wins
    // over it.
    EXPECT_EQ(Run("return json.encode({a = {}, b = json.object()}, " + options + ")"),
              R"({"a":[],"b":{}})");
    EXPECT_EQ(Run("return json.encode({x = 1}, " + options + ")"), R"({"x":1})");
}

TEST_F(RapidjsonEncode, PrettyOutputIsExact) {
    EXPECT_EQ(Run("return json.encode({b = {1, 2}, a = 1, c = {}, d = json.array(), e = {x = "
                  "'y', z = {0.5}}}, {pretty = true, sort_keys = true})"),
              "{\n"
              "    \"a\": 1,\n"
              "    \"b\": [\n"
              "        1,\n"
              "        2\n"
              "    ],\n"
              "    \"c\": {},\n"
              "    \"d\": [],\n"
              "    \"e\": {\n"
              "        \"x\": \"y\",\n"
              "        \"z\": [\n"
              "            0.5\n"
              "        ]\n"
              "    }\n"
              "}");
}

TEST_F(RapidjsonEncode, SortKeysUsesByteOrderOfTheKeyText) {
    // Number keys are compared as text, so "10" comes before "9". The byte 0xC3 must sort after
    // the ASCII letters, which needs an unsigned comparison.
    EXPECT_EQ(Run("return json.encode({b = 1, a = 2, B = 3, ab = 4, ['\\xc3\\xa9'] = 5, [10] = 6, "
                  "[9] = 7}, {sort_keys = true})"),
              "{\"10\":6,\"9\":7,\"B\":3,\"a\":2,\"ab\":4,\"b\":1,\"\xc3\xa9\":5}");
}

TEST_F(RapidjsonEncode, UnsortedObjectsKeepEveryMember) {
    // 200 string keys and 1.25 make 201 members. The number key comes back as the string '1.25',
    // which t does not have, so the loop skips it and its value is returned separately.
    EXPECT_EQ(Run(R"(
        local t = {}
        for i = 1, 200 do t['k' .. i] = i end
        t[1.25] = 'f'
        local back = json.decode(json.encode(t))
        local n = 0
        for k, v in pairs(back) do
            n = n + 1
            if k ~= '1.25' and t[k] ~= v then return 'mismatch at ' .. k end
        end
        return n, back['1.25'])"),
              "201|f");
}

TEST_F(RapidjsonEncode, ValuesJsonCannotHoldAreLuaErrors) {
    const std::vector<Case> cases = {
        {"print", "cannot encode a value of type 'function'"},
        {"{f = print}", "cannot encode a value of type 'function'"},
        {"{coroutine.create(print)}", "cannot encode a value of type 'thread'"},
        {"io.stdout", "cannot encode a value of type 'userdata'"},
        {"0/0", "JSON has no NaN or infinity"},
        {"{math.huge}", "cannot encode inf: JSON has no NaN or infinity"},
        {"-math.huge", "cannot encode -inf: JSON has no NaN or infinity"},
        {"{[math.huge] = 1}", "JSON has no NaN or infinity"},
        {"{[true] = 1}", "cannot encode a table key of type 'boolean'"},
        {"{[{}] = 1}", "cannot encode a table key of type 'table'"},
        {"(function() local t = {} t.self = t return t end)()",
         "cannot encode a table that contains itself"},
        {"(function() local t = {} t[1] = {x = {t}} return t end)()",
         "cannot encode a table that contains itself"},
    };
    for (const Case& c : cases) {
        const std::string result = Run("return json.encode(" + c.lua + ")");
        // rfind with start 0 can match only at the beginning, so this tests for a prefix.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.lua << " gave " << result;
        EXPECT_NE(result.find(c.json), std::string::npos) << c.lua << " gave " << result;
    }
    EXPECT_EQ(
        Run("return json.encode(print, {sort_keys = true, pretty = true})").rfind("error: ", 0),
        0u);
    // A wrong options type and a missing value are both argument errors; passing no value differs
    // from passing nil, which encodes as null.
    EXPECT_NE(Run("return json.encode({}, 5)").find("bad argument #2"), std::string::npos);
    EXPECT_NE(Run("return json.encode()").find("bad argument #1"), std::string::npos);
    // The state is still usable after the errors.
    EXPECT_EQ(Run("return json.encode({1})"), "[1]");
}

TEST_F(RapidjsonEncode, DepthIsLimitedTo1024Levels) {
    const std::string nest = R"(
        local function nest(n)
            local t = {}
            for _ = 2, n do t = {t} end
            return t
        end
    )";
    // The innermost table is empty and written as {}, so 1024 levels give 1023 '[', then "{}",
    // then 1023 ']': 2048 characters.
    EXPECT_EQ(Run(nest + "local s = json.encode(nest(1024)) return #s, s:sub(1, 3)"), "2048|[[[");
    EXPECT_NE(Run(nest + "return json.encode(nest(1025))")
                  .find("cannot encode tables nested deeper than 1024 levels"),
              std::string::npos);
    EXPECT_NE(Run(nest + "return json.encode(nest(100000))").find("nested deeper than 1024"),
              std::string::npos);
}

}  // namespace
