// Collections, the three-call leak check and the held-function listing, on a real VM.
#include "framework/lua/LuaVMInspect.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/lua/Lua.h"
#include "framework/lua/LuaHeldFunctions.h"
#include "framework/lua/lua_device_utils.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

namespace Lua = Engine::Lua;

// Runs the leak check, the collections and the held-function listing against a live VM and judges
// them by their log lines and by the static snapshots in LuaVMInspect. A leak check takes its
// baseline in StartMemoryLeakCheck, compares with it in MemoryLeakCheck and turns the result into
// text in MemoryLeakReport, in that order. The fixture records log lines of every type, and tests
// pick theirs out by prefix.
class LuaVMInspectTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterLuaUtils();
        listener_ =
            Engine::Log::AddListener([this](const std::string& message, const std::string&,
                                            Engine::LogType) { lines_.push_back(message); });
    }
    // The listener holds this, so it is removed while lines_ still exists.
    void TearDown() override {
        Engine::Log::RemoveListener(listener_);
        EngineFixture::TearDown();
    }
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // Matches keep the order in which they were logged.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> lines_;
    Engine::Log::ListenerId listener_ = 0;
};

TEST_F(LuaVMInspectTest, LeakCheckFindsTheTableThatGrewBetweenTheCalls) {
    Lua::Vm vm;
    // Between the two calls cache goes from 1 entry to 21, while steady has a value overwritten in
    // place and stays at 2. Only a change in the number of entries may count as growth.
    vm.DoString(R"(
        local I = Nexil.LuaVMInspect
        cache = { 1 }
        steady = { 1, 2 }
        I.StartMemoryLeakCheck()
        for i = 1, 20 do cache[#cache + 1] = { i } end
        steady[1] = 5
        I.MemoryLeakCheck()
        report = I.MemoryLeakReport()
    )",
                "scenario");
    // Both snapshots are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(LuaVMInspect::_startData && LuaVMInspect::_diffData);
    const auto start = Starting("Start, table count:");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0], "Start, table count:" +
                            std::to_string(LuaVMInspect::_startData->PotentialLeakCount()));
    // The baseline must cover more than the two tables the script itself made.
    EXPECT_GT(LuaVMInspect::_startData->PotentialLeakCount(), 2u);
    const auto& grown = LuaVMInspect::_diffData->Grown();
    const auto leak = Starting("may leak table count:");
    ASSERT_EQ(leak.size(), 1u);
    EXPECT_EQ(leak[0], "may leak table count:" + std::to_string(grown.size()));
    bool cacheGrew = false;
    for (const auto& g : grown) {
        EXPECT_EQ(g.path.find("steady"), std::string::npos) << "steady kept its size";
        if (g.path == "_G.cache") {
            cacheGrew = true;
            EXPECT_EQ(g.before, 1u);
            EXPECT_EQ(g.after, 21u);
        }
    }
    EXPECT_TRUE(cacheGrew);
    const std::string report = vm.GetGlobal<std::string>("report");
    // The script gets the same text that the checker produces in C++ for this comparison with a
    // limit of 10.
    EXPECT_EQ(report, Lua::LeakChecker::Report(*LuaVMInspect::_diffData, 10));
    EXPECT_NE(report.find("_G.cache"), std::string::npos) << report;

    // A new start forgets the old comparison's baseline: nothing grew since.
    LuaVMInspect::StartMemoryLeakCheck(vm);
    LuaVMInspect::MemoryLeakCheck(vm);
    EXPECT_EQ(LuaVMInspect::_diffData->PotentialLeakCount(), 0u);
}

TEST_F(LuaVMInspectTest, CheckWithoutAStartComparesAgainstNothing) {
    Lua::Vm vm;
    // The table already has five entries when the check runs, so a count of 0 shows that a missing
    // baseline is not treated as an empty one.
    vm.DoString("t = {} for i = 1, 5 do t[i] = i end", "grow");
    LuaVMInspect::MemoryLeakCheck(vm);
    EXPECT_EQ(LuaVMInspect::_diffData->PotentialLeakCount(), 0u);
    LuaVMInspect::MemoryLeakReport();
    // One line in total is expected from the check and the report together.
    EXPECT_EQ(Starting("may leak table count:"),
              std::vector<std::string>{"may leak table count:0"});
}

TEST_F(LuaVMInspectTest, LuaGCReleasesDroppedHostReferencesBeforeCollecting) {
    Lua::Vm vm;
    // The table t is reachable only as an upvalue of held, so its finalizer sets collected once
    // nothing refers to that function any more.
    vm.DoString(R"(
        collected = false
        local t = setmetatable({}, { __gc = function() collected = true end })
        held = function() return t end
    )",
                "gc");
    auto callable = vm.GetGlobal<Lua::Callable<void()>>("held");
    // With the global gone, the host's callable is the last thing that keeps the function alive.
    vm.DoString("held = nil", "drop");
    callable.Reset();  // queued; only the tick frees the registry slot
    // A bare collection does not work off the queue, so the registry slot still protects the
    // function and, through it, t.
    vm.FullGc();
    EXPECT_FALSE(vm.GetGlobal<bool>("collected"));
    // This call frees the queued slot first and then collects. In the opposite order t would
    // survive until a later collection.
    vm.DoString("Nexil.LuaVMInspect.FullGC(false)", "full");
    EXPECT_TRUE(vm.GetGlobal<bool>("collected"));
    EXPECT_EQ(vm.HeldFunctionCount(), 0);

    // Disposal goes through because no function is held any more, as the count of 0 above
    // confirms; the next test shows it throwing otherwise.
    vm.Dispose();
    EXPECT_THROW(LuaVMInspect::LuaGC(vm), std::logic_error);
    // No Lua host is running.
    EXPECT_THROW(LuaVMInspect::LuaGC(), std::logic_error);
    EXPECT_THROW(LuaVMInspect::StartMemoryLeakCheck(), std::logic_error);
}

TEST_F(LuaVMInspectTest, DumpListsEachHostHeldFunctionWithSourceAndLine) {
    Lua::Vm vm;
    vm.DoString(R"(
function first() end

local function make()
  return function() end
end
second = make()
third = function() end
)",
                "@held.lua");
    auto a = vm.GetGlobal<Lua::Callable<void()>>("first");
    auto b = vm.GetGlobal<Lua::Callable<void()>>("second");
    auto b2 = vm.GetGlobal<Lua::Callable<void()>>("second");  // shares b's slot
    const auto held = vm.HeldFunctions();
    ASSERT_EQ(held.size(), 2u);
    std::vector<std::string> expected;
    for (const auto& h : held) {
        // The slot numbers are assigned by the VM, so the expected text is built from
        // HeldFunctions(). The @ in the chunk name marks a file name in Lua and does not appear in
        // the listing.
        expected.push_back(fmt::format("---------key:{}--held.lua: line {}", h.ref, h.line));
    }
    LuaVMInspect::DumpLuaFunRefByHost(vm);
    auto dumped = Starting("---------key:");
    // Both lists are sorted so that the test does not depend on the order of the listing.
    std::sort(dumped.begin(), dumped.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dumped, expected);
    std::vector<int> lines;
    for (const auto& h : held)
        lines.push_back(h.line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<int>{2, 5}));

    // The disposal report goes through the same listing.
    lines_.clear();
    // The exception leaves the VM usable, so the two functions can still be listed afterwards.
    EXPECT_THROW(vm.Dispose(), std::exception);
    Nexil::DumpLuaFunRefByHost(vm);
    EXPECT_EQ(Starting("Lua functions still held by the host: 2").size(), 1u);
    EXPECT_EQ(Starting("---------key:").size(), 2u);
    a.Reset();
    b.Reset();
    b2.Reset();
}

}  // namespace
}  // namespace Nexil::Testing
