// The VM: chunks, errors, globals, print, require through loaders and built-in modules.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using Engine::Lua::Callable;
using Engine::Lua::FunctionRef;
using Engine::Lua::LoadedChunk;
using Engine::Lua::LuaException;

using VmTest = LuaFixture;

// The results stay readable while lua_gettop is 0, so they must be held somewhere other than the
// Lua stack.
TEST_F(VmTest, ChunkResultsKeepTheirTypes) {
    auto results = vm().DoString("return 1, 2.5, 'a\\0b', true, nil, {}", "chunk");
    ASSERT_EQ(results.size(), 6u);
    EXPECT_TRUE(results[0].IsInteger());
    EXPECT_EQ(results[0].AsInteger(), 1);
    EXPECT_DOUBLE_EQ(results[1].AsNumber(), 2.5);
    // The length 3 is needed because the plain const char* constructor would stop at the embedded
    // zero and expect just "a".
    EXPECT_EQ(results[2].AsString(), std::string("a\0b", 3));
    EXPECT_TRUE(results[3].AsBool());
    EXPECT_TRUE(results[4].IsNil());
    EXPECT_EQ(results[5].Type(), LUA_TTABLE);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(VmTest, RuntimeErrorCarriesMessageAndTraceback) {
    try {
        vm().DoString(
            "local function inner() error('bad thing') end\n"
            "local function outer() inner() end\n"
            "outer()",
            "boot.lua");
        // FAIL returns from the test, so it is reached only when DoString came back normally.
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_EQ(e.Message(), "[string \"boot.lua\"]:1: bad thing");
        // rfind with position 0 can match only at the start, so this is a starts-with check.
        EXPECT_EQ(e.Traceback().rfind("stack traceback:", 0), 0u) << e.Traceback();
        EXPECT_NE(e.Traceback().find("inner"), std::string::npos) << e.Traceback();
        EXPECT_NE(e.Traceback().find("outer"), std::string::npos) << e.Traceback();
        EXPECT_NE(std::string(e.what()).find("bad thing\nstack traceback:"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The chunk fails while it is being compiled, before any Lua function runs, so there is no call
// stack to report.
TEST_F(VmTest, SyntaxErrorIsALuaExceptionWithoutTraceback) {
    try {
        vm().DoString("x = = 1", "broken");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(e.Message().find("[string \"broken\"]:1:"), std::string::npos) << e.Message();
        EXPECT_TRUE(e.Traceback().empty());
    }
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Lua's error() prepends a position only to string values, so neither message has one. A table
// with __tostring is described by that function's result, and one without it by its type alone.
TEST_F(VmTest, NonStringErrorValuesAreDescribed) {
    try {
        vm().DoString("error(setmetatable({}, {__tostring = function() return 'custom' end}))");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_EQ(e.Message(), "custom");
    }
    try {
        vm().DoString("error({})");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_EQ(e.Message(), "(error object is a table value)");
    }
}

TEST_F(VmTest, BytesRunLikeText) {
    // The chunk gets no arguments, so `...` yields nil in the comparison and the first result is
    // true.
    const std::string code = "return ... == nil, 'from bytes'";
    auto results = vm().DoBytes({reinterpret_cast<const std::uint8_t*>(code.data()), code.size()},
                                "bootstrap.lua.txt");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].AsBool());
    EXPECT_EQ(results[1].AsString(), "from bytes");
}

// DisposeVm is called by a running Lua chunk, so the VM is still on the call stack. The refusal
// must reach the caller as an ordinary error and leave the VM alive.
TEST_F(VmTest, TheVmCannotBeDisposedFromInsideItsOwnCall) {
    EXPECT_EQ(ErrorOf("Nexil.Test.Failures.DisposeVm()"),
              "cannot dispose the Lua VM from inside one of its own calls");
    EXPECT_FALSE(vm().Disposed());
}

// Both a global whose name contains a dot and a Macro table with a matching field exist. A lookup
// that split the name at the dot would return 'fr' instead of 'en'.
TEST_F(VmTest, GlobalReadsUseTheWholeKey) {
    vm().DoString(
        "_G['Macro.LaunchUILanguageId'] = 'en'; Macro = {LaunchUILanguageId = 'fr'}\n"
        "function update(a, b) return a + b end\n"
        "count = 3");
    EXPECT_EQ(vm().GetGlobal<std::string>("Macro.LaunchUILanguageId"), "en");
    EXPECT_EQ(vm().GetGlobal<std::optional<std::string>>("missing"), std::nullopt);
    EXPECT_EQ(vm().GetGlobal<int>("count"), 3);
    // Lua's own conversion would turn the number 3 into "3". GetGlobal is stricter and throws on a
    // type mismatch, while a missing global read as an optional or a FunctionRef gives an empty
    // value.
    EXPECT_THROW(vm().GetGlobal<std::string>("count"), std::runtime_error);
    EXPECT_FALSE(vm().GetGlobal<FunctionRef>("missing"));
    auto update = vm().GetGlobal<Callable<double(double, double)>>("update");
    ASSERT_TRUE(update);
    EXPECT_DOUBLE_EQ(update(1.5, 2.0), 3.5);
    vm().SetGlobal("fromHost", std::string("hi"));
    EXPECT_EQ(EvalString("return fromHost"), "hi");
    // The update reference is still alive here, so it must not occupy a stack slot.
    EXPECT_EQ(lua_gettop(L()), 0);
}

// One print call has to produce exactly one log entry, with nil and booleans spelled out,
// __tostring honoured and no trailing newline.
TEST_F(VmTest, PrintWritesTabJoinedArgumentsToTheLog) {
    std::mutex mutex;
    std::vector<std::pair<std::string, Engine::LogType>> lines;
    Engine::Log::AddListener([&](const std::string& m, const std::string&, Engine::LogType t) {
        std::lock_guard lock(mutex);
        lines.emplace_back(m, t);
    });
    vm().DoString(
        "print('a', 1, nil, true, 2.5, setmetatable({}, {__tostring = function() "
        "return 'T' end}))");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "a\t1\tnil\ttrue\t2.5\tT");
    EXPECT_EQ(lines[0].second, Engine::LogType::Log);
}

TEST_F(VmTest, RequireAsksCustomLoadersInOrder) {
    std::vector<std::string> asked;
    vm().AddLoader([&](const std::string& name) -> std::optional<LoadedChunk> {
        asked.push_back("first:" + name);
        // nullopt means "not mine", and the search goes on to the next loader.
        return std::nullopt;
    });
    vm().AddLoader([&](const std::string& name) -> std::optional<LoadedChunk> {
        asked.push_back("second:" + name);
        if (name == "game.mod") {
            // The chunk receives the module name and the chunk name as its arguments, which it
            // hands back in the table for the check below.
            return LoadedChunk{"local name, where = ... return {name = name, where = where}",
                               "@game/mod.lua"};
        }
        if (name == "game.broken") {
            return LoadedChunk{"error('module failed')", "@game/broken.lua"};
        }
        return std::nullopt;
    });
    EXPECT_EQ(EvalString("local m = require('game.mod') return m.name .. '|' .. m.where"),
              "game.mod|@game/mod.lua");
    EXPECT_EQ(EvalString("return tostring(require('game.mod') == require('game.mod'))"), "true");
    // require ran three times, yet each loader was asked once, because later calls find the module
    // in package.loaded.
    EXPECT_EQ(asked, (std::vector<std::string>{"first:game.mod", "second:game.mod"}));

    const std::string missing = ErrorOf("require('game.none')");
    EXPECT_NE(missing.find("no custom loader has module 'game.none'"), std::string::npos)
        << missing;
    // The '@' prefix marks a file name, so the position reads game/broken.lua:1 without the
    // [string "..."] wrapping.
    EXPECT_NE(ErrorOf("require('game.broken')").find("game/broken.lua:1: module failed"),
              std::string::npos);
}

// The same bytecode is refused through a loader and through DoString until
// AllowBinaryChunks(true).
TEST_F(VmTest, BinaryChunksAreRefusedUnlessAllowed) {
    const std::string bytecode = Eval("return string.dump(function() return 42 end)").AsString();
    vm().AddLoader([&](const std::string& name) -> std::optional<LoadedChunk> {
        if (name == "compiled") {
            return LoadedChunk{bytecode, "=compiled"};
        }
        return std::nullopt;
    });
    EXPECT_NE(ErrorOf("require('compiled')").find("attempt to load a binary chunk"),
              std::string::npos);
    EXPECT_THROW(vm().DoString(bytecode, "bytes"), LuaException);
    vm().AllowBinaryChunks(true);
    // The failed require above left nothing in package.loaded, so the loader is asked again under
    // the same name.
    EXPECT_EQ(Eval("return require('compiled')").AsInteger(), 42);
}

// Follows the usual module opener convention: leave the module table on top of the stack and
// return 1 for one result.
int OpenGreeting(lua_State* L) {
    lua_newtable(L);
    lua_pushliteral(L, "hello");
    lua_setfield(L, -2, "word");
    return 1;
}

TEST_F(VmTest, BuiltinModulesOpenThroughPreload) {
    vm().RegisterBuiltin("greeting", &OpenGreeting);
    // This loader answers to any name, so getting 'hello' proves that the preload entry is
    // consulted before custom loaders.
    vm().AddLoader([](const std::string&) -> std::optional<LoadedChunk> {
        return LoadedChunk{"return {word = 'shadowed'}", "=loader"};
    });
    EXPECT_EQ(EvalString("return require('greeting').word"), "hello");
}

TEST_F(VmTest, MemoryInUseFollowsAllocationsAndCollection) {
    // Collecting first keeps leftover garbage out of the baseline, as freeing it later could hide
    // part of the growth.
    vm().FullGc();
    const std::size_t before = vm().MemoryInUse();
    EXPECT_GT(before, 0u);
    vm().DoString("big = {} for i = 1, 100000 do big[i] = i end");
    const std::size_t grown = vm().MemoryInUse();
    // The array part grows by doubling, so 100000 elements need 131072 slots. At 16 bytes a slot
    // that is 2097152 bytes, well over the margin.
    EXPECT_GT(grown, before + 1000000);
    vm().DoString("big = nil");
    vm().FullGc();
    EXPECT_LT(vm().MemoryInUse(), grown / 2);
}

// No pcall is active here, a case in which stock Lua calls its panic function and then aborts.
// lua_error takes the error value from the top of the stack, hence the pushed nil.
TEST_F(VmTest, UnprotectedErrorsBecomeExceptions) {
    lua_pushnil(L());
    EXPECT_THROW(lua_error(L()), LuaException);
    // The error may leave values behind, so the stack is emptied before the state is used again.
    lua_settop(L(), 0);
    EXPECT_EQ(EvalString("return 'still usable'"), "still usable");
}

}  // namespace
}  // namespace Nexil::Testing
