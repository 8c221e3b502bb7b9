// Lua functions held by the host: calls, errors, release at tick (from any thread), the
// two-way record of held functions and the refusal to dispose while they are held.

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using Engine::Lua::Callable;
using Engine::Lua::DisposeRefusedError;
using Engine::Lua::FunctionRef;
using Engine::Lua::LuaException;
using Engine::Lua::TableRef;

// Adds a count taken inside Lua to the shared fixture. It counts registry slots, while
// HeldFunctionCount counts host holders, so the two differ when several holders share a function
// or when releases still wait for a tick.
class CallableTest : public LuaFixture {
  protected:
    // Registry entries k -> f with registry[f] == k (what a host-held function leaves).
    int RecordedFunctions() {
        // The reverse lookup separates functions held by the host from other functions that happen
        // to sit in the registry under a number.
        return static_cast<int>(Eval("local reg, n = debug.getregistry(), 0\n"
                                     "for k, v in pairs(reg) do\n"
                                     "  if type(k) == 'number' and type(v) == 'function' and "
                                     "reg[v] == k then n = n + 1 end\n"
                                     "end return n")
                                    .AsInteger());
    }
};

TEST_F(CallableTest, TypedCallsPassArgumentsAndReturnTheResult) {
    vm().DoString(
        "function join(a, b, c) return a .. ':' .. tostring(b) .. ':' .. tostring(c) end");
    auto join = vm().GetGlobal<Callable<std::string(std::string, int, bool)>>("join");
    EXPECT_EQ(join("x", 7, true), "x:7:true");
    // The same function is now declared to return an integer. The Lua call succeeds, but its text
    // result "x:1:false" cannot be converted, and that is what throws.
    auto wrongResult = vm().GetGlobal<Callable<int(std::string, int, bool)>>("join");
    EXPECT_THROW(wrongResult("x", 1, false), std::runtime_error);
    // The Lua stack must be balanced after failed calls too, or each failure would leave values
    // behind.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(CallableTest, LuaErrorInsideACallBecomesLuaExceptionWithTraceback) {
    // The chunk name has no leading @, so Lua shows it as a quoted string and the message contains
    // the closing quote and bracket. The nil index is on the third line of the chunk.
    vm().DoString("function update(dt, udt)\n  local t = nil\n  return t.field\nend", "game.lua");
    auto update = vm().GetGlobal<Callable<void(float, float)>>("update");
    try {
        update(0.016f, 0.017f);
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(e.Message().find("game.lua\"]:3: attempt to index a nil value"),
                  std::string::npos)
            << e.Message();
        EXPECT_NE(e.Traceback().find("in function 'update'"), std::string::npos) << e.Traceback();
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(CallableTest, DroppedHoldersAreReleasedAtTheNextTick) {
    vm().DoString("function f() end function g() end");
    auto f1 = vm().GetGlobal<Callable<void()>>("f");
    auto f2 = vm().GetGlobal<Callable<void()>>("f");  // same function: one slot
    auto g = vm().GetGlobal<FunctionRef>("g");
    EXPECT_EQ(f1.Function().RegistryRef(), f2.Function().RegistryRef());
    // Three holders share two slots, because f1 and f2 point to the same function.
    EXPECT_EQ(vm().HeldFunctionCount(), 3);
    EXPECT_EQ(RecordedFunctions(), 2);

    // One of two holders goes away, so even a tick must leave the slot of f in place.
    f1.Reset();
    vm().Tick();
    EXPECT_EQ(RecordedFunctions(), 2) << "f is still held by f2";
    f2.Reset();
    EXPECT_EQ(RecordedFunctions(), 2) << "released only at the tick";
    vm().Tick();
    EXPECT_EQ(RecordedFunctions(), 1);
    EXPECT_EQ(vm().HeldFunctionCount(), 1);
    g.Release();
    vm().Tick();
    EXPECT_EQ(RecordedFunctions(), 0);
}

TEST_F(CallableTest, HoldersDroppedOnOtherThreadsAreReleasedByTheMainThreadTick) {
    vm().DoString("handlers = {} for i = 1, 64 do handlers[i] = function() return i end end");
    std::vector<Callable<int()>> callables;
    TableRef handlers = vm().GetGlobal<TableRef>("handlers");
    for (int i = 1; i <= 64; ++i) {
        callables.push_back(handlers.Get<Callable<int()>>(i));
    }
    // Lua tables start at 1 and the vector at 0, so element 9 is the function that returns 10.
    EXPECT_EQ(callables[9](), 10);
    EXPECT_EQ(RecordedFunctions(), 64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread gets its own copies of 16 callables: thread 0 takes 0 to 15, and thread 3
        // takes 48 to 63.
        std::vector<Callable<int()>> share(callables.begin() + t * 16,
                                           callables.begin() + (t + 1) * 16);
        // The copies are moved into the thread function, so they are dropped on that thread;
        // mutable is needed for clear to change the captured vector.
        threads.emplace_back([share = std::move(share)]() mutable { share.clear(); });
    }
    // The main thread drops its own copies while the others may still be running, so the last
    // holder of a function can disappear on either side.
    callables.clear();
    for (auto& thread : threads) {
        // All threads must finish before the counts are read, since a running one could still own
        // holders.
        thread.join();
    }
    EXPECT_EQ(vm().HeldFunctionCount(), 0);
    // Dropping a holder lowers the count at once, but the 64 registry slots stay until the tick,
    // which does the Lua work on the main thread.
    EXPECT_EQ(RecordedFunctions(), 64);
    vm().Tick();
    EXPECT_EQ(RecordedFunctions(), 0);
}

TEST_F(CallableTest, DisposeIsRefusedWhileCallablesHoldFunctions) {
    vm().DoString("function a() end function b() end");
    auto a = vm().GetGlobal<Callable<void()>>("a");
    auto b = vm().GetGlobal<Callable<void()>>("b");
    try {
        vm().Dispose();
        FAIL() << "dispose was not refused";
    } catch (const DisposeRefusedError& e) {
        // The message states how many functions are held, here a and b.
        EXPECT_NE(std::string(e.what()).find("2 Lua function"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(vm().Disposed());
    a();  // still usable
    a.Reset();
    b.Reset();
    // No tick is needed between the resets and this call: live holders are what blocks disposal,
    // not slots still waiting for release.
    vm().Dispose();
    EXPECT_TRUE(vm().Disposed());
}

TEST_F(CallableTest, CallablesOutliveTheirVmSafely) {
    // Declared outside the inner block so that it outlives the Lua state it came from.
    Callable<void()> kept;
    {
        Engine::Lua::Vm other;
        other.DoString("function f() end");
        kept = other.GetGlobal<Callable<void()>>("f");
        EXPECT_THROW(other.Dispose(), DisposeRefusedError);
    }  // destroyed anyway
    EXPECT_TRUE(kept);
    // The holder still counts as set, but a call must report the missing state by a host exception
    // and not enter Lua.
    EXPECT_THROW(kept(), std::logic_error);
    kept.Reset();
}

TEST_F(CallableTest, HeldFunctionsAreListedWithSourceAndLine) {
    vm().DoString(
        "handlers = (function() local t = {}\n"
        "  t.tick = function() end\n"
        "  t.quit = function()\n  end\n"
        "  return t end)()",
        "@game/handlers.lua");
    TableRef handlers = vm().GetGlobal<TableRef>("handlers");
    auto tick = handlers.Get<Callable<void()>>("tick");
    auto quit = handlers.Get<FunctionRef>("quit");
    auto held = vm().HeldFunctions();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].source, "game/handlers.lua");
    EXPECT_EQ(held[0].line, 2);
    EXPECT_EQ(held[0].ref, tick.Function().RegistryRef());
    EXPECT_EQ(held[1].line, 3);
    EXPECT_EQ(held[1].ref, quit.RegistryRef());

    // The same record read from Lua, the way the VM inspection tool prints it.
    std::vector<std::string> lines;
    // Output of the Lua print function arrives through the log, so a listener can collect the
    // lines.
    Engine::Log::AddListener(
        [&](const std::string& m, const std::string&, Engine::LogType) { lines.push_back(m); });
    vm().DoString(
        "local reg = debug.getregistry()\n"
        "for k, f in pairs(reg) do\n"
        "  if type(k) == 'number' and type(f) == 'function' and reg[f] == k then\n"
        "    local info = debug.getinfo(f, 'S')\n"
        "    print(string.format('---------key:%d--%s: line %d', k, info.short_src, "
        "info.linedefined))\n"
        "  end\n"
        "end",
        "leak");
    // Lua's pairs gives no fixed order, so the collected lines are sorted before the comparison.
    // The expected lines need the same sort, because keys compare as text and 10 comes before 9.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        "---------key:" + std::to_string(tick.Function().RegistryRef()) +
            "--game/handlers.lua: line 2",
        "---------key:" + std::to_string(quit.RegistryRef()) + "--game/handlers.lua: line 3"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(CallableTest, CallAndReleaseReleasesAlsoWhenTheCallFails) {
    vm().DoString(
        "calls = 0 function onQuit() calls = calls + 1 end function bad() error('x') end");
    auto quit = vm().GetGlobal<FunctionRef>("onQuit");
    quit.CallAndRelease();
    EXPECT_TRUE(quit.Empty());
    EXPECT_EQ(vm().GetGlobal<int>("calls"), 1);
    auto bad = vm().GetGlobal<FunctionRef>("bad");
    // The error still reaches the caller, yet the reference is empty afterwards, so a failing quit
    // handler cannot keep the state from being disposed.
    EXPECT_THROW(bad.CallAndRelease(), LuaException);
    EXPECT_TRUE(bad.Empty());
    EXPECT_EQ(vm().HeldFunctionCount(), 0);
}

TEST_F(CallableTest, TablesAreReferencedUntilReleased) {
    // Only this reference keeps the table alive through the full collection below. The weak keys
    // do not matter for the entry, as Lua does not remove strings from weak tables.
    TableRef t = Eval("return setmetatable({}, {__mode = 'k'})").AsTable();
    t.Set("name", std::string("kept"));
    vm().FullGc();
    EXPECT_EQ(t.Get<std::string>("name"), "kept");
    // A stored value of the wrong type throws here, unlike a settings getter, which falls back to
    // a default.
    EXPECT_THROW(t.Get<int>("name"), std::runtime_error);
    EXPECT_EQ(vm().HeldFunctionCount(), 0) << "tables do not block Dispose";
}

}  // namespace
}  // namespace Nexil::Testing
