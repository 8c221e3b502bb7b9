// The table-growth leak checker.

#include <string>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using Engine::Lua::LeakChecker;

using LeakCheckerTest = LuaFixture;

TEST_F(LeakCheckerTest, ReportsTheTablesThatGrew) {
    // registry is a local that stays reachable only as an upvalue of remember, so finding it means
    // looking inside functions as well as tables.
    vm().DoString(
        "cache = {}\n"
        "steady = {1, 2, 3}\n"
        "local registry = {}\n"
        "function remember(x) registry[#registry + 1] = x end\n"
        "deep = {a = {b = {c = {d = {}}}}}\n"
        "Nexil.Test.Counter():Add(1)\n",  // binding caches are not script data
        "game");
    auto snapshot = LeakChecker::Snapshot(vm());
    EXPECT_GT(snapshot.PotentialLeakCount(), 10u);

    // cache gains five entries, registry two and d one. steady must stay out because replacing an
    // element leaves its size at 3, and t because it did not exist at the snapshot and is gone
    // afterwards.
    vm().DoString(
        "for i = 1, 5 do cache[i] = {} end\n"
        "remember(1) remember(2)\n"
        "steady[2] = 'changed'\n"
        "deep.a.b.c.d.x = 1\n"
        "Nexil.Test.Counter():Label()\n"
        "local t = {} t.fresh = {1, 2, 3}",
        "scenario");
    auto comparison = LeakChecker::Compare(vm(), snapshot);
    std::string paths;
    for (const auto& t : comparison.Grown()) {
        paths += t.path + ";";
    }
    // The joined paths are printed on failure, to show which tables were counted.
    EXPECT_EQ(comparison.PotentialLeakCount(), 3u) << paths;

    const std::string report = LeakChecker::Report(comparison, 10);
    EXPECT_EQ(report,
              "tables that grew: 3\n"
              "  _G.cache: 0 -> 5 (+5)\n"
              "  _G.remember<registry>: 0 -> 2 (+2)\n"
              "  _G.deep.a.b.c.d: 0 -> 1 (+1)\n");
    // The limit is one of depth: the long path under deep is left out and counted in the last
    // line, while the heading still gives the full total of 3.
    EXPECT_EQ(LeakChecker::Report(comparison, 2),
              "tables that grew: 3\n"
              "  _G.cache: 0 -> 5 (+5)\n"
              "  _G.remember<registry>: 0 -> 2 (+2)\n"
              "  (1 more deeper than 2)\n");
}

TEST_F(LeakCheckerTest, ComparingWithoutASnapshotFindsNothing) {
    vm().DoString("grow = {} for i = 1, 3 do grow[i] = i end");
    // With an empty snapshot there is no earlier size to compare with, so grow is not reported
    // despite its three entries.
    auto comparison = LeakChecker::Compare(vm(), {});
    EXPECT_EQ(comparison.PotentialLeakCount(), 0u);
    EXPECT_EQ(LeakChecker::Report(comparison, 10), "tables that grew: 0\n");
    // Neither the comparison nor the report may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace Nexil::Testing
