/*
 * Checks coroutines that a RoutineScheduler resumes once per step until they end. Start runs a
 * routine to its first wait, and each Step then tests the current wait and resumes the routine
 * when it is over. Awaited child routines are driven by the same step as their parent. A routine
 * leaves the scheduler when it returns, throws, is stopped or loses its owner. Most bodies write
 * to a shared log, which shows the order in which their parts ran.
 */
#include "engine/core/Routine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

class RoutineTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Log::AddListener([this](const std::string& m, const std::string&, LogType t) {
            if (t == LogType::Exception)
                exceptions.push_back(m);
        });
    }
    // One frame of `scaled` seconds at timeScale, `unscaled` real seconds.
    void Advance(double scaled, double unscaled) {
        // The clocks move before the step, so that waits are tested against the new time.
        Time::time += scaled;
        Time::unscaledTime += unscaled;
        scheduler.Step();
    }
    std::vector<std::string> exceptions;
    // Declared last and so destroyed first: routines still waiting are dropped while the list
    // above exists.
    RoutineScheduler scheduler;
};

// The coroutine keeps the reference and not a copy of the vector, so the caller's log must outlive
// the routine. The same holds for the other bodies below.
Routine Frames(std::vector<std::string>& log) {
    log.push_back("a");
    co_await NextFrame{};
    log.push_back("b");
    co_await WaitFrames{3};
    log.push_back("c");
}

Routine Seconds(std::vector<std::string>& log, double s, bool realtime) {
    co_await WaitSeconds{s, realtime};
    log.push_back(realtime ? "real" : "scaled");
}

Routine Conditions(std::vector<std::string>& log, const bool& flag) {
    co_await WaitUntil{[&] { return flag; }};
    log.push_back("until");
    co_await WaitWhile{[&] { return flag; }};
    log.push_back("while");
}

Routine Child(std::vector<std::string>& log, int frames) {
    log.push_back("child start");
    co_await WaitFrames{frames};
    log.push_back("child end");
}

Routine Instant(std::vector<std::string>& log) {
    log.push_back("instant");
    co_return;
}

Routine Parent(std::vector<std::string>& log) {
    log.push_back("parent start");
    co_await Child(log, 2);
    log.push_back("after child");
    co_await Instant(log);
    log.push_back("after instant");
    Routine kept = Child(log, 1);
    // Awaiting a named routine takes it over, so kept is empty afterwards and the next line logs
    // "kept moved".
    co_await kept;
    log.push_back(kept.Valid() ? "kept valid" : "kept moved");
}

Routine Grandparent(std::vector<std::string>& log) {
    co_await Parent(log);
    log.push_back("grandparent end");
}

Routine Throws(std::vector<std::string>& log) {
    log.push_back("before");
    co_await NextFrame{};
    throw std::runtime_error("boom");
}

Routine FailingChild(std::vector<std::string>& log) {
    co_await Throws(log);
    log.push_back("parent goes on");
}

// Lives as a local inside a coroutine and reports through the pointer when the frame is destroyed,
// which a suspended body could not do itself.
struct Sentinel {
    bool* destroyed;
    ~Sentinel() { *destroyed = true; }
};

Routine Counter(int& ticks) {
    while (true) {
        ++ticks;
        co_await NextFrame{};
    }
}

}  // namespace

TEST_F(RoutineTest, RunsToFirstWaitAtStartThenOncePerStep) {
    std::vector<std::string> log;
    const auto id = scheduler.Start(Frames(log));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    scheduler.Step();
    // The wait began in the first step, so the second and third only count down and the fourth
    // logs "c".
    scheduler.Step();
    EXPECT_EQ(log.size(), 2u);
    scheduler.Step();  // third step after WaitFrames{3} began
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(scheduler.Count(), 0u);
}

// Zero is the id for nothing left to run: the body ended during Start, or the routine was empty to
// begin with.
TEST_F(RoutineTest, StartOfAFinishedRoutineReturnsZero) {
    std::vector<std::string> log;
    EXPECT_EQ(scheduler.Start(Instant(log)), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"instant"}));
    EXPECT_EQ(scheduler.Start(Routine{}), 0u);
    EXPECT_EQ(scheduler.Count(), 0u);
}

// Both waits are for 0.5 seconds but follow different clocks. Five steps of 0.1 end the real one;
// the scaled one ignores them and 20 more, and ends after two scaled steps of 0.25.
TEST_F(RoutineTest, WaitSecondsScaledVersusRealtime) {
    std::vector<std::string> log;
    scheduler.Start(Seconds(log, 0.5, false));
    scheduler.Start(Seconds(log, 0.5, true));
    // Time scale 0: scaled time stands still, real time runs.
    for (int i = 0; i < 4; ++i)
        Advance(0.0, 0.1);
    EXPECT_TRUE(log.empty());
    Advance(0.0, 0.1);  // 0.5 real seconds
    EXPECT_EQ(log, (std::vector<std::string>{"real"}));
    for (int i = 0; i < 20; ++i)
        Advance(0.0, 0.1);
    EXPECT_EQ(log.size(), 1u);
    Advance(0.25, 0.0);
    EXPECT_EQ(log.size(), 1u);
    Advance(0.25, 0.0);
    EXPECT_EQ(log, (std::vector<std::string>{"real", "scaled"}));
}

TEST_F(RoutineTest, WaitUntilAndWaitWhile) {
    std::vector<std::string> log;
    bool flag = false;
    scheduler.Start(Conditions(log, flag));
    scheduler.Step();
    scheduler.Step();
    EXPECT_TRUE(log.empty());
    flag = true;
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"until"}));
    // The routine now waits while flag is true, so nothing happens until it is cleared.
    scheduler.Step();
    EXPECT_EQ(log.size(), 1u);
    flag = false;
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"until", "while"}));
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineTest, NestedRoutinesAreDrivenByTheSameStep) {
    std::vector<std::string> log;
    scheduler.Start(Grandparent(log));
    EXPECT_EQ(log, (std::vector<std::string>{"parent start", "child start"}));
    scheduler.Step();
    EXPECT_EQ(log.size(), 2u);
    scheduler.Step();  // the child's WaitFrames{2} is over; the parent goes on in this step
    EXPECT_EQ(log,
              (std::vector<std::string>{"parent start", "child start", "child end", "after child",
                                        "instant", "after instant", "child start"}));
    // The kept child waited one frame. Its end lets the parent finish and then the grandparent,
    // all within this one step.
    scheduler.Step();
    EXPECT_EQ(log,
              (std::vector<std::string>{"parent start", "child start", "child end", "after child",
                                        "instant", "after instant", "child start", "child end",
                                        "kept moved", "grandparent end"}));
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineTest, ExceptionIsLoggedAndEndsTheRoutine) {
    std::vector<std::string> log;
    scheduler.Start(Throws(log));
    EXPECT_EQ(scheduler.Count(), 1u);
    scheduler.Step();
    EXPECT_EQ(scheduler.Count(), 0u);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("boom"), std::string::npos);
}

// Throws is the child here and FailingChild its parent. The exception is logged but not passed up
// through co_await, so the parent goes on in the same step and cannot tell that the child failed.
TEST_F(RoutineTest, FailedChildCountsAsFinished) {
    std::vector<std::string> log;
    scheduler.Start(FailingChild(log));
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "parent goes on"}));
    EXPECT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(scheduler.Count(), 0u);
}

// The condition is called by the scheduler's step and not by the body, so its exception needs
// handling there. The first step gets false and the second gets the throw, and the code after the
// wait does not run.
TEST_F(RoutineTest, ThrowingWaitConditionEndsTheRoutine) {
    std::vector<std::string> log;
    bool flag = false;
    auto cond = [&]() -> bool {
        if (flag)
            throw std::runtime_error("bad condition");
        return false;
    };
    auto body = [](std::function<bool()> c, std::vector<std::string>& l) -> Routine {
        co_await WaitUntil{std::move(c)};
        l.push_back("never");
    };
    scheduler.Start(body(cond, log));
    scheduler.Step();
    flag = true;
    scheduler.Step();
    EXPECT_EQ(scheduler.Count(), 0u);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("bad condition"), std::string::npos);
}

TEST_F(RoutineTest, OwnerExpiryStopsWithoutResuming) {
    int ticks = 0;
    auto owner = std::make_shared<int>(1);
    // The scheduler must not keep the owner alive; otherwise the reset below would not end the
    // routine. Expiry is noticed before resuming, so ticks stays at 2.
    scheduler.Start(Counter(ticks), owner);
    EXPECT_EQ(ticks, 1);
    scheduler.Step();
    EXPECT_EQ(ticks, 2);
    owner.reset();
    scheduler.Step();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(scheduler.Count(), 0u);

    // An already expired owner: not even started.
    std::weak_ptr<int> expired = std::make_shared<int>(2);
    EXPECT_EQ(scheduler.Start(Counter(ticks), expired), 0u);
    EXPECT_EQ(ticks, 2);
}

TEST_F(RoutineTest, StopOwnedByAndDestructionOfLocals) {
    int ticks = 0;
    bool destroyed = false;
    auto owner = std::make_shared<int>(1);
    auto body = [](int& t, bool& d) -> Routine {
        Sentinel s{&d};
        while (true) {
            ++t;
            co_await NextFrame{};
        }
    };
    scheduler.Start(body(ticks, destroyed), owner);
    scheduler.Start(Counter(ticks));
    EXPECT_EQ(scheduler.Count(), 2u);
    // Only the routine started with this owner goes; the ownerless Counter stays. The frame is
    // destroyed at once, without a further step, which runs the destructor of its local and sets
    // destroyed.
    scheduler.StopOwnedBy(owner.get());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scheduler.Count(), 1u);
    scheduler.StopAll();
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineTest, StopFromInsideAStepIsSafe) {
    int otherTicks = 0;
    RoutineScheduler::Id self = 0, other = 0;
    std::vector<std::string> log;
    // The ids come in by reference because they are not known yet: the body runs to its first wait
    // inside Start, before self and other are assigned. It reads them only after that wait, when
    // both hold their values.
    auto body = [](RoutineScheduler& s, RoutineScheduler::Id& me, RoutineScheduler::Id& victim,
                   std::vector<std::string>& l) -> Routine {
        co_await NextFrame{};
        l.push_back("stopping");
        s.Stop(victim);  // later in the list: must not be resumed in this step
        s.Stop(me);      // itself: finishes this step, then is destroyed
        l.push_back("still running this step");
        co_await NextFrame{};
        l.push_back("never");
    };
    self = scheduler.Start(body(scheduler, self, other, log));
    other = scheduler.Start(Counter(otherTicks));
    EXPECT_EQ(otherTicks, 1);
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"stopping", "still running this step"}));
    // Still 1 from Start: the victim was due later in the same step but was stopped first.
    EXPECT_EQ(otherTicks, 1);
    EXPECT_EQ(scheduler.Count(), 0u);
    scheduler.Step();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(RoutineTest, StartedDuringStepIsFirstResumedByTheNextStep) {
    std::vector<std::string> log;
    auto spawner = [](RoutineScheduler& s, std::vector<std::string>& l) -> Routine {
        co_await NextFrame{};
        s.Start(Frames(l));  // runs to its first wait now
        l.push_back("spawned");
    };
    scheduler.Start(spawner(scheduler, log));
    // Start inside the step runs Frames to its first wait, so "a" comes before "spawned". The new
    // routine must not be resumed again by this same step, or "b" would show up already.
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "spawned"}));
    EXPECT_EQ(scheduler.Count(), 1u);
    scheduler.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "spawned", "b"}));
}

TEST_F(RoutineTest, StandaloneStep) {
    std::vector<std::string> log;
    Routine r = Frames(log);
    // Nothing has run yet: a routine does not begin until its first Step, which is why log has one
    // entry after that call and not two.
    EXPECT_TRUE(r.Valid());
    EXPECT_FALSE(r.Done());
    EXPECT_TRUE(r.Step());
    EXPECT_EQ(log.size(), 1u);
    Routine moved = std::move(r);
    // A moved-from routine is empty and counts as done, while its progress goes on in the new
    // object.
    EXPECT_FALSE(r.Valid());
    EXPECT_TRUE(r.Done());
    EXPECT_TRUE(moved.Step());
    EXPECT_EQ(log.size(), 2u);
}
