// Exposed classes: overload resolution and its error text, output parameters, exceptions in
// both directions, class-wide members and events, inheritance, enums and namespaces.

#include <string>
#include <vector>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using Engine::Lua::LuaException;

using ClassTest = LuaFixture;

// The expected text names the overload that ran. An overload that takes the value as it is wins,
// and conversions are tried only when none does: '3' picks the string version, while '1', 'a' has
// to turn '1' into an integer.
TEST_F(ClassTest, OverloadsResolveByCountAndType) {
    struct Case {
        const char* args;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"3", "int"},
        {"3.0", "int"},  // an integral float is an integer
        {"3.5", "number"},
        {"1 << 40", "number"},  // does not fit an int
        {"'3'", "string"},      // an exact match wins over converting the string
        {"1, 'a'", "int,string"},
        {"'1', 'a'", "int,string"},  // only a conversion fits
        {"true", "bool"},
        {"Nexil.Test.Counter(1)", "counter"},
        {"{1, 2}", "list"},
    };
    for (const Case& c : cases) {
        // Each case is pasted between the parentheses of a call, so args is Lua source and may
        // hold several arguments.
        EXPECT_EQ(EvalString(std::string("return Nexil.Test.Overloads.Pick(") + c.args + ")"),
                  c.expected)
            << c.args;
    }
}

TEST_F(ClassTest, ACallThatFitsNoOverloadRaisesTheExactText) {
    // These fail for different reasons: no argument at all, a nil, a pair of types in the wrong
    // order, a list with a string element and an object of another class. The text is the same for
    // all of them.
    const std::vector<std::string> calls = {
        "Nexil.Test.Overloads.Pick()",      "Nexil.Test.Overloads.Pick(nil)",
        "Nexil.Test.Overloads.Pick(1, 2)",  "Nexil.Test.Overloads.Pick('a', 1)",
        "Nexil.Test.Overloads.Pick({'x'})", "Nexil.Test.Overloads.Pick(Engine.Vector3())",
    };
    for (const std::string& call : calls) {
        EXPECT_EQ(ErrorOf(call), "invalid arguments to Nexil.Test.Overloads.Pick!") << call;
    }
    EXPECT_EQ(ErrorOf("Nexil.Test.Overloads.Single(1)"),
              "invalid arguments to Nexil.Test.Overloads.Single!");
    // A boolean is not accepted where the integer is expected, and the next call fails because a
    // plain table is not an object.
    EXPECT_EQ(ErrorOf("Nexil.Test.Overloads.CS2LuaEvent(true, nil, nil)"),
              "invalid arguments to Nexil.Test.Overloads.CS2LuaEvent!");
    EXPECT_EQ(ErrorOf("Nexil.Test.Overloads.CS2LuaEvent(2, {}, nil)"),
              "invalid arguments to Nexil.Test.Overloads.CS2LuaEvent!");
    // The message joins class and method with a dot even for a call made with a colon.
    EXPECT_EQ(ErrorOf("Nexil.Test.Counter(1):Add('x')"),
              "invalid arguments to Nexil.Test.Counter.Add!");
    // A wrong object in the self position is reported like any other bad argument.
    EXPECT_EQ(ErrorOf("Nexil.Test.Counter.Add(Engine.Vector3(), 1)"),
              "invalid arguments to Nexil.Test.Counter.Add!");
    // Calling the class table is the same as calling new, and the error names it that way.
    EXPECT_EQ(ErrorOf("Nexil.Test.Counter('x')"), "invalid arguments to Nexil.Test.Counter.new!");
}

TEST_F(ClassTest, NumbersConvertFromNumericStringsLikeTheLuaCApi) {
    // The string '6' is converted, and 6 times 7 gives 42; 'six' is not numeric and is refused.
    EXPECT_EQ(Eval("return Nexil.Test.Overloads.Single('6', 7)").AsInteger(), 42);
    EXPECT_EQ(ErrorOf("Nexil.Test.Overloads.Single('six', 7)"),
              "invalid arguments to Nexil.Test.Overloads.Single!");
}

TEST_F(ClassTest, NullableArgumentsAcceptNil) {
    // Nil stands for a missing object and a missing map. With both present, the last part of the
    // result is the number of map entries, 2.
    EXPECT_EQ(EvalString("return Nexil.Test.Overloads.CS2LuaEvent(2, nil, nil)"), "2:none:nomap");
    EXPECT_EQ(EvalString("return Nexil.Test.Overloads.CS2LuaEvent(1, Nexil.Test.Counter(), "
                         "{a = 'x', b = 'y'})"),
              "1:go:2");
}

TEST_F(ClassTest, ResultsAreFollowedByOutputParameters) {
    // The call yields false, true and false, and the fourth variable stays nil.
    EXPECT_EQ(EvalString("local a, b, c, d = Nexil.Test.Outputs.RuntimeType()\n"
                         "return tostring(a) .. tostring(b) .. tostring(c) .. tostring(d)"),
              "falsetruefalsenil");
    EXPECT_EQ(EvalString("local ok, v = Nexil.Test.Outputs.TryParse('123') return tostring(ok) "
                         ".. v"),
              "true123");
    // The output is delivered even when parsing fails, so v is 0 and can be joined to the text; a
    // nil there would raise an error.
    EXPECT_EQ(
        EvalString("local ok, v = Nexil.Test.Outputs.TryParse('1x') return tostring(ok) .. v"),
        "false0");
    // The result comes first and the outputs follow in order, so the count is 3: the flag, the
    // point and the label.
    EXPECT_EQ(EvalString("local ok, p, label = Nexil.Test.Outputs.Hit(2.5)\n"
                         "return tostring(ok) .. ' ' .. p.x .. ' ' .. label .. ' ' .. "
                         "select('#', Nexil.Test.Outputs.Hit(1))"),
              "true 2.5 right 3");
}

TEST_F(ClassTest, HostExceptionsBecomeLuaErrorsWithTheirText) {
    EXPECT_EQ(ErrorOf("Nexil.Test.Failures.Throw('disk full: 42')"), "disk full: 42");
    // A Lua error inside a nested host-to-Lua call comes back as a Lua error with its text.
    const std::string nested =
        ErrorOf("Nexil.Test.Failures.Apply(function(x) error('inner ' .. x) end, 5)");
    // Only part of the text is compared, because Lua's error function puts the source position in
    // front of a string message.
    EXPECT_NE(nested.find("inner 5"), std::string::npos) << nested;
    // The Lua function returns 10 for 5 and the host side adds 1.
    EXPECT_EQ(Eval("return Nexil.Test.Failures.Apply(function(x) return x * 2 end, 5)").AsInteger(),
              11);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(ClassTest, ObjectsHaveMethodsFieldsAndConstructors) {
    // The counter starts at 2, Add makes it 5, and the field write adds 10, which gives 15. The
    // write therefore reaches the same host object that the methods use.
    EXPECT_EQ(EvalString("local c = Nexil.Test.Counter.new(2)\n"
                         "c:Add(3) c.value = c.value + 10\n"
                         "return c:Label()"),
              "counter 15");
    // An assignment is a statement, so it is wrapped in a function that is called at once, which
    // gives ErrorOf a call like the others.
    EXPECT_EQ(ErrorOf("(function() local c = Nexil.Test.Counter() c.nope = 1 end)()"),
              "cannot set unknown member 'nope' of Nexil.Test.Counter");
    EXPECT_EQ(ErrorOf("(function() Nexil.Test.Counter().value = 'x' end)()"),
              "invalid value for Nexil.Test.Counter.value (a string value, expected integer)");
    // Reading an unknown member gives nil, while writing one is an error, so a misspelt assignment
    // cannot pass unnoticed.
    EXPECT_EQ(EvalString("return tostring(Nexil.Test.Counter().missing)"), "nil");
    EXPECT_EQ(ErrorOf("Nexil.Test.Overloads()"),
              "Nexil.Test.Overloads cannot be constructed from Lua");
}

TEST_F(ClassTest, StaticFieldsAndPropertiesReadAndWriteHostState) {
    vm().DoString(
        "assert(Nexil.Test.Statics.IsAlive == false)\n"
        "Nexil.Test.Statics.IsAlive = true\n"
        "notified = nil\n"
        "Nexil.Test.Statics.InitPipeLineNotify = function(ok) notified = ok end");
    EXPECT_TRUE(Statics::IsAlive);
    // Assigning a Lua function to the field leaves a callable that the host can test and invoke;
    // the call below sets notified from the host side.
    ASSERT_TRUE(Statics::InitPipeLineNotify);
    Statics::InitPipeLineNotify(true);
    EXPECT_TRUE(vm().GetGlobal<bool>("notified"));
    EXPECT_EQ(EvalString("return type(Nexil.Test.Statics.InitPipeLineNotify)"), "function");
    // The value is changed on the host after registration, so the script must read it live and not
    // from a copy.
    Statics::version = 8;
    EXPECT_EQ(Eval("return Nexil.Test.Statics.Version").AsInteger(), 8);
    EXPECT_EQ(ErrorOf("(function() Nexil.Test.Statics.Version = 1 end)()"),
              "cannot set read-only Nexil.Test.Statics.Version");
    EXPECT_EQ(ErrorOf("(function() Nexil.Test.Statics.Other = 1 end)()"),
              "cannot set unknown static member 'Other' of Nexil.Test.Statics");
}

TEST_F(ClassTest, ScriptsAddAndRemoveStaticEventListeners) {
    // Listeners are added in two ways: by the Add method, and by a plus expression assigned back
    // to the event. Both must end up on the same host event, hence the count of 2.
    vm().DoString(
        "log = {}\n"
        "function first(n, s) log[#log + 1] = 'first ' .. n .. s end\n"
        "function second(n, s) log[#log + 1] = 'second ' .. n .. s end\n"
        "local E = Nexil.Test.Statics\n"
        "E.Changed:Add(first)\n"
        "E.Changed = E.Changed + second\n");
    EXPECT_EQ(Statics::Changed.Count(), 2u);
    Statics::Changed.Invoke(1, "a");
    // A listener is found again by the function itself. The first removal succeeds and the second
    // returns false, because nothing is left to remove.
    vm().DoString(
        "local E = Nexil.Test.Statics\n"
        "assert(E.Changed:Remove(first) == true)\n"
        "assert(E.Changed:Remove(first) == false)\n");
    Statics::Changed.Invoke(2, "b");
    vm().DoString("local E = Nexil.Test.Statics E.Changed = E.Changed - second");
    Statics::Changed.Invoke(3, "c");
    // The first listener heard only call 1, the second heard calls 1 and 2, and call 3 came after
    // both were gone.
    EXPECT_EQ(EvalString("return table.concat(log, ',')"), "first 1a,second 1a,second 2b");
    EXPECT_EQ(Statics::Changed.Count(), 0u);
    // Removing a listener also gives up the host's hold on its function, so leftover holds would
    // show here and block disposal.
    EXPECT_EQ(vm().HeldFunctionCount(), 0);

    // Only the result of adding to or subtracting from the event may be assigned back; a bare
    // function is refused with a hint to use the methods.
    EXPECT_EQ(ErrorOf("(function() Nexil.Test.Statics.UpdateEvent = print end)()"),
              "cannot assign to event Nexil.Test.Statics.UpdateEvent; use "
              "Nexil.Test.Statics.UpdateEvent:Add(f) / :Remove(f)");
    vm().DoString("Nexil.Test.Statics.UpdateEvent:Add(function() error('listener failed') end)");
    // An error raised in a listener is not swallowed by the event but reaches the host code that
    // invoked it.
    EXPECT_THROW(Statics::UpdateEvent.Invoke(), LuaException);
}

TEST_F(ClassTest, DerivedClassesSeeBaseMembersAndObjectsShowTheirDynamicType) {
    // The tag comes from the base class and Extra from the derived one, so both lookups work on
    // one object.
    EXPECT_EQ(EvalString("local b = Nexil.Test.Behaviour()\n"
                         "b.enabled = false\n"
                         "return b:GetTag() .. ' ' .. tostring(b.enabled) .. ' ' .. b:Extra()"),
              "component false 99");
    // Handed over as a Component, seen as the Behaviour it is.
    EXPECT_EQ(EvalString("local c = Nexil.Test.Behaviour.MakeAsComponent()\n"
                         "return c:Extra() .. ' ' .. c:GetTag()"),
              "99 component");
}

TEST_F(ClassTest, EnumsAreIntegersUnderTheirFullName) {
    // An enum value is a plain Lua integer, so it can go straight to a host function that takes
    // the enum, but its name as a string is not accepted.
    EXPECT_EQ(Eval("return Nexil.Test.Mood.Angry").AsInteger(), 5);
    EXPECT_EQ(EvalString("return SDK.ZanthSDK.ZanthManager.Describe(Nexil.Test.Mood.Angry)"),
              "angry");
    EXPECT_EQ(ErrorOf("SDK.ZanthSDK.ZanthManager.Describe('Angry')"),
              "invalid arguments to SDK.ZanthSDK.ZanthManager.Describe!");
}

TEST_F(ClassTest, NamespacesAndClassesAppearOnFirstUse) {
    EXPECT_EQ(EvalString("return TestTopLevel.Name()"), "top");
    // The raw lookup bypasses the on-demand creation and shows that nothing has been built yet. It
    // must come before the next line, whose normal access creates the nested namespace and stores
    // it in SDK for the raw lookup after it.
    EXPECT_EQ(EvalString("return tostring(rawget(SDK, 'ZanthSDK'))"), "nil");
    EXPECT_EQ(EvalString("return type(SDK.ZanthSDK.ZanthManager)"), "table");
    EXPECT_EQ(EvalString("return type(rawget(SDK, 'ZanthSDK'))"), "table");
    // An unknown name in a known namespace reads as nil and raises no error, so scripts can test
    // whether a class exists.
    EXPECT_EQ(EvalString("return tostring(Nexil.Test.NoSuchClass)"), "nil");
}

}  // namespace
}  // namespace Nexil::Testing
