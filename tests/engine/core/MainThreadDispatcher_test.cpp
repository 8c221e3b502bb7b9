/*
 * Checks the queue that carries actions and routines from any thread to the main thread. Post and
 * PostRoutine add work, and RunPending runs what is queued in posting order and moves waiting
 * routines on by one frame. A failing action or routine is logged as an exception and does not
 * stop the rest. Once a main thread is bound, a drain on another thread does nothing. The queue is
 * static, so its content lasts from one call to the next within a test.
 */
#include "engine/core/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

class DispatcherTest : public Nexil::Testing::EngineFixture {
  protected:
    // The base set-up runs first, and the listener is added on top of it. It collects the logged
    // exceptions so that tests can see failures that RunPending does not throw.
    void SetUp() override {
        EngineFixture::SetUp();
        Log::AddListener([this](const std::string& m, const std::string&, LogType t) {
            if (t == LogType::Exception)
                exceptions.push_back(m);
        });
    }
    std::vector<std::string> exceptions;  // written on the main thread only (actions run there)
};

}  // namespace

TEST_F(DispatcherTest, RunsInPostingOrderOncePerDrain) {
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i)
        MainThreadDispatcher::Post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(MainThreadDispatcher::PendingCount(), 5u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(MainThreadDispatcher::PendingCount(), 0u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran.size(), 5u);
}

TEST_F(DispatcherTest, PostedDuringDrainRunsInTheNextDrain) {
    std::vector<std::string> ran;
    MainThreadDispatcher::Post([&] {
        ran.push_back("first");
        // Left for the next drain, so an action that keeps posting itself cannot hold a single
        // drain forever.
        MainThreadDispatcher::Post([&] { ran.push_back("posted during drain"); });
    });
    MainThreadDispatcher::Post([&] { ran.push_back("second"); });
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(MainThreadDispatcher::PendingCount(), 1u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted during drain"}));
}

TEST_F(DispatcherTest, ExceptionIsLoggedAndTheDrainGoesOn) {
    std::vector<int> ran;
    MainThreadDispatcher::Post([&] { ran.push_back(1); });
    MainThreadDispatcher::Post([] { throw std::runtime_error("action failed"); });
    MainThreadDispatcher::Post([&] { ran.push_back(3); });
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("action failed"), std::string::npos);
}

TEST_F(DispatcherTest, ManyThreadsKeepPerThreadOrderAndDeliverExactlyOnce) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> received(kThreads);  // main thread only
    std::atomic<int> finishedThreads{0};
    MainThreadDispatcher::BindMainThread();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                MainThreadDispatcher::Post([&received, t, i] { received[t].push_back(i); });
            // Raised only after the thread's last Post. When the loop below sees all six, every
            // action is already queued or has run, and one more drain is enough to empty the
            // queue.
            finishedThreads.fetch_add(1);
        });
    }
    // The main thread drains while the others post.
    int frames = 0;
    while (finishedThreads.load() < kThreads) {
        MainThreadDispatcher::RunPending();
        ++frames;
        std::this_thread::yield();
    }
    for (auto& th : threads)
        th.join();
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(MainThreadDispatcher::PendingCount(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[t].size(), static_cast<std::size_t>(kPerThread)) << "thread " << t;
        // Item i must hold the value i. With the size check this shows that nothing was lost,
        // doubled or reordered within a thread; the order between threads is left open.
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(received[t][i], i) << "thread " << t;
    }
    EXPECT_GT(frames, 0);
}

TEST_F(DispatcherTest, PostedRoutineStartsDuringDrainAndContinuesAcrossFrames) {
    std::vector<std::string> log;
    MainThreadDispatcher::Post([&] { log.push_back("action before"); });
    // A coroutine lambda reaches its captures through the closure object, and log is used again
    // after each wait. The posted callable therefore has to stay alive as long as the routine
    // does.
    MainThreadDispatcher::PostRoutine([&log]() -> Routine {
        log.push_back("routine start");
        co_await NextFrame{};
        log.push_back("routine frame 2");
        co_await WaitFrames{2};
        log.push_back("routine end");
    });
    MainThreadDispatcher::Post([&] { log.push_back("action after"); });
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(log, (std::vector<std::string>{"action before", "routine start", "action after"}));
    EXPECT_EQ(MainThreadDispatcher::RunningRoutines(), 1u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(log.back(), "routine frame 2");
    // WaitFrames{2} began in the second drain, so this third one only counts down and log keeps
    // its four entries. The fourth drain resumes the routine and ends it.
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(log.size(), 4u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(log.back(), "routine end");
    EXPECT_EQ(MainThreadDispatcher::RunningRoutines(), 0u);
}

TEST_F(DispatcherTest, PostedRoutineFromAnotherThreadAndItsException) {
    // The poster has already ended when the routine first runs, so routine and exception both
    // belong to the draining thread.
    std::thread poster([] {
        MainThreadDispatcher::PostRoutine([]() -> Routine {
            co_await NextFrame{};
            throw std::runtime_error("routine failed");
        });
    });
    poster.join();
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(MainThreadDispatcher::RunningRoutines(), 1u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(MainThreadDispatcher::RunningRoutines(), 0u);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("routine failed"), std::string::npos);
}

TEST_F(DispatcherTest, MainThreadBinding) {
    EXPECT_FALSE(MainThreadDispatcher::IsMainThread());
    MainThreadDispatcher::BindMainThread();
    EXPECT_TRUE(MainThreadDispatcher::IsMainThread());
    // Starts as true so that the false checked below can only come from the other thread.
    bool other = true;
    std::thread([&] { other = MainThreadDispatcher::IsMainThread(); }).join();
    EXPECT_FALSE(other);

    // Draining off the bound main thread is refused.
    int ran = 0;
    MainThreadDispatcher::Post([&] { ++ran; });
    // The refused drain must leave the action in the queue, since the next drain on the bound
    // thread still has to run it.
    std::thread([] { MainThreadDispatcher::RunPending(); }).join();
    EXPECT_EQ(ran, 0);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran, 1);
}

TEST_F(DispatcherTest, ResetDropsQueuedWorkAndRoutines) {
    int ran = 0;
    MainThreadDispatcher::PostRoutine([&ran]() -> Routine {
        while (true) {
            ++ran;
            co_await NextFrame{};
        }
    });
    // The routine runs once here and makes ran 1. Reset must then drop both the waiting routine
    // and the posted action; either one surviving would raise ran in the last drain.
    MainThreadDispatcher::RunPending();
    MainThreadDispatcher::Post([&] { ++ran; });
    MainThreadDispatcher::Reset();
    EXPECT_EQ(MainThreadDispatcher::PendingCount(), 0u);
    EXPECT_EQ(MainThreadDispatcher::RunningRoutines(), 0u);
    MainThreadDispatcher::RunPending();
    EXPECT_EQ(ran, 1);
}
