// Lua binding call costs, each beside its hand-written C API floor from the same run:
//   host -> Lua callable (float, float)      vs lua_rawgeti + two pushes + lua_pcall
//   Lua -> static host (int, int) -> int     vs a lua_CFunction global with luaL_checkinteger
//   Lua -> instance method on a userdata     vs a lua_CFunction using luaL_checkudata
//            (registered with Method<&T::F>, and from a runtime pointer)
//   Lua -> static among 4 overloads          vs the single-overload static above
// Lua-side figures run a loop of kLoop calls per iteration; items are calls.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "engine/lua/Lua.h"

namespace {

using namespace Engine::Lua;

// With 1,000 inner calls, the cost of entering Lua once per iteration is spread thin across the
// calls being measured.
constexpr int kLoop = 1000;

// Used both by the bound class and by the hand-written userdata, so the two method benchmarks do
// the same work in C++.
struct Accumulator {
    std::int64_t total = 0;
    std::int64_t Add(int n) { return total += n; }
};

// Empty tag type: it carries no data and only gives the static functions a class to be registered
// under.
struct BenchStatics {};

// NewVm runs for every benchmark call, while registration takes no Vm. The once flag keeps the
// classes, and the Pick overloads with them, from being registered again.
void RegisterBenchClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        Class<Accumulator>("Bench.Accumulator")
            .Constructor<>()
            .Method<&Accumulator::Add>("Add")
            .Method("AddByPointer", &Accumulator::Add);
        // The benchmark calls Pick(i, 1), which fits the (int, int) overload registered last and
        // gives i + 1. The other three return constants.
        Class<BenchStatics>("Bench.Statics")
            .StaticMethod("Add", [](int a, int b) { return a + b; })
            .StaticMethod("Pick", [](const std::string&, int) { return 1; })
            .StaticMethod("Pick", [](bool, int) { return 2; })
            .StaticMethod("Pick", [](int, const std::string&) { return 3; })
            .StaticMethod("Pick", [](int a, int b) { return a + b; });
    });
}

// luaL_checkinteger raises a Lua error for an argument that is no integer. The returned 1 is the
// number of results on the stack.
int RawAdd(lua_State* L) {
    const lua_Integer a = luaL_checkinteger(L, 1);
    const lua_Integer b = luaL_checkinteger(L, 2);
    lua_pushinteger(L, a + b);
    return 1;
}

int RawAccumulatorAdd(lua_State* L) {
    // Checks that the userdata carries the RawAccumulator metatable before the cast, and raises a
    // Lua error otherwise.
    auto* acc = static_cast<Accumulator*>(luaL_checkudata(L, 1, "RawAccumulator"));
    const auto n = static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, acc->Add(n));
    return 1;
}

std::unique_ptr<Vm> NewVm() {
    RegisterBenchClasses();
    auto vm = std::make_unique<Vm>();
    lua_State* L = vm->State();
    lua_pushcfunction(L, &RawAdd);
    lua_setglobal(L, "RawAdd");
    luaL_newmetatable(L, "RawAccumulator");
    // The metatable is below this new table on the stack. The first setfield puts Add into the new
    // table, the second stores that table as __index and pops it, and the final pop removes the
    // metatable, which the registry still holds.
    lua_newtable(L);
    lua_pushcfunction(L, &RawAccumulatorAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    // Lua owns this memory, so the object is built in place. It has a trivial destructor and needs
    // no __gc, and the global rawAcc keeps it from being collected.
    auto* raw = static_cast<Accumulator*>(lua_newuserdatauv(L, sizeof(Accumulator), 0));
    new (raw) Accumulator{};
    luaL_setmetatable(L, "RawAccumulator");
    lua_setglobal(L, "rawAcc");
    // Functions and objects are cached in locals, so the loops do not repeat global lookups. The
    // method loops still look up the method name on each call. callStatic(1000) ends with s =
    // 1001.
    vm->DoString(R"(
        function noop(a, b) end
        bound = Bench.Accumulator()
        function callStatic(n) local f, s = Bench.Statics.Add, 0 for i = 1, n do s = f(i, 1) end return s end
        function callRaw(n) local f, s = RawAdd, 0 for i = 1, n do s = f(i, 1) end return s end
        function callMethod(n) local o = bound for i = 1, n do o:Add(1) end end
        function callMethodByPointer(n) local o = bound for i = 1, n do o:AddByPointer(1) end end
        function callRawMethod(n) local o = rawAcc for i = 1, n do o:Add(1) end end
        function callOverloaded(n) local f, s = Bench.Statics.Pick, 0 for i = 1, n do s = f(i, 1) end return s end
    )",
                 "bench");
    return vm;
}

void LuaLoop(benchmark::State& state, const char* function) {
    auto vm = NewVm();
    // Declared after vm and so destroyed before it, while the Lua state still exists.
    auto loop = vm->GetGlobal<Callable<void(int)>>(function);
    for (auto _ : state) {
        loop(kLoop);
    }
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_HostCallsCallable(benchmark::State& state) {
    auto vm = NewVm();
    auto noop = vm->GetGlobal<Callable<void(float, float)>>("noop");
    float x = 0.5f;
    for (auto _ : state) {
        noop(x, 1.5f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostCallsCallable);

void BM_HostCallsRawPcall(benchmark::State& state) {
    auto vm = NewVm();
    lua_State* L = vm->State();
    lua_getglobal(L, "noop");
    // luaL_ref pops the function and keeps it in the registry, so each iteration fetches it by
    // integer key rather than by name.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    float x = 0.5f;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, x);
        lua_pushnumber(L, 1.5f);
        // Two arguments and no results leave the stack as it was on success. On failure the
        // message is on top, and the loop stops.
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostCallsRawPcall);

void BM_LuaCallsStatic(benchmark::State& state) {
    LuaLoop(state, "callStatic");
}
BENCHMARK(BM_LuaCallsStatic);

// callRaw has the same loop as callStatic, so the difference between the two is the cost of the
// binding layer.
void BM_LuaCallsRawCFunction(benchmark::State& state) {
    LuaLoop(state, "callRaw");
}
BENCHMARK(BM_LuaCallsRawCFunction);

void BM_LuaCallsMethod(benchmark::State& state) {
    LuaLoop(state, "callMethod");
}
BENCHMARK(BM_LuaCallsMethod);

// The same method registered from a runtime member-function pointer (read from an upvalue).
void BM_LuaCallsMethodByPointer(benchmark::State& state) {
    LuaLoop(state, "callMethodByPointer");
}
BENCHMARK(BM_LuaCallsMethodByPointer);

void BM_LuaCallsRawCheckudataMethod(benchmark::State& state) {
    LuaLoop(state, "callRawMethod");
}
BENCHMARK(BM_LuaCallsRawCheckudataMethod);

// Same arguments and same sum as callStatic, so the extra time is that of choosing among the
// overloads.
void BM_LuaCallsOverloaded4(benchmark::State& state) {
    LuaLoop(state, "callOverloaded");
}
BENCHMARK(BM_LuaCallsOverloaded4);

}  // namespace

BENCHMARK_MAIN();
