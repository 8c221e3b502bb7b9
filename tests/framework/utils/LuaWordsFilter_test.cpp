// The filter as scripts see it: result codes as integers, the two output values of
// haveIllegalWords after the boolean, and an optional callback.
#include <gtest/gtest.h>

#include "engine/lua/Lua.h"
#include "framework/utils/lua_utils.h"
#include "tests/framework/utils/WordsKit.h"

namespace Nexil::Testing {
namespace {

class LuaWordsFilterTest : public WordsTest {};

TEST_F(LuaWordsFilterTest, ScriptsInitFilterAndTest) {
    Utils::RegisterLuaWordsFilter();
    Utils::RegisterLuaWordsFilter();  // a second call changes nothing
    Engine::Lua::Vm vm;
    // F, R and results are globals on purpose, since the later chunks in the same VM use them
    // again. The second Init is answered inside the call, so again can be tested at once while
    // results is still empty.
    vm.DoString(R"(
        F, R = Nexil.Utils.IllegalWordsFilter, Nexil.Utils.InitResult
        assert(F.getInitResult() == R.NotInited and R.NotInited == 4)
        assert(F.filterIllegalWords('abc') == 'abc')
        local found, s, n = F.haveIllegalWords('abc')
        assert(found == false and s == -1 and n == 0)
        results = {}
        F.Init(nil, function(r) results[#results + 1] = r end)
        F.Init('data_words', function(r) again = r end)
        assert(again == R.OnInitializing and #results == 0)
    )",
                "words");
    // 0 is Success. The wait polls the stored code because the callback lives in Lua; the next
    // chunk checks that it ran exactly once.
    ASSERT_TRUE(PumpUntil([] { return Filter::getInitResult() == 0; }));
    vm.DoString(R"(
        assert(#results == 1 and results[1] == R.Success, tostring(results[1]))
        assert(F.getIllegalWordCount() == 2)
        assert(F.filterIllegalWords('xabcy 坏') == 'x***y 坏')
        local found, s, n = F.haveIllegalWords('xabcy')
        assert(found == true and s == 1 and n == 3)
        F.Init('set_a')  -- no callback: nothing to answer
        F.Shutdown()
        F.Init()  -- the default sheet
    )",
                "words");
    // Shutdown has reset the code, so a 0 here can only come from the new load.
    ASSERT_TRUE(PumpUntil([] { return Filter::getInitResult() == 0; }));
    // Three stars prove the default sheet is data_words; with set_a only the first letter would be
    // masked.
    vm.DoString("assert(F.filterIllegalWords('abc') == '***') F.Shutdown()", "words");
}

TEST_F(LuaWordsFilterTest, AnInitCallbackThatRanIsNotHeldAnyMore) {
    Utils::RegisterLuaWordsFilter();
    Engine::Lua::Vm vm;
    vm.DoString("Nexil.Utils.IllegalWordsFilter.Init(nil, function(r) done = r end)", "words");
    ASSERT_TRUE(PumpUntil([] { return Filter::getInitResult() == 0; }));
    vm.Tick();
    // The filter is still initialised here, so the script function must have been let go when the
    // callback ran, not by the Shutdown that follows.
    EXPECT_NO_THROW(vm.Dispose());  // refused while a host callable still holds a function
    Filter::Shutdown();
}

}  // namespace
}  // namespace Nexil::Testing
