/*
 * Checks the log's path from a write call through the level filter to the listeners and the
 * optional stderr sink. Listeners get the message, the trace and the type, and may be added,
 * removed or called on several threads. A write made inside a listener goes to stderr but not back
 * to the listeners, which prevents endless recursion. Level, listeners and sink are shared static
 * state, so the tests that turn stderr on also turn it off again.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

class LogTest : public Nexil::Testing::EngineFixture {};

struct Entry {
    std::string message, trace;
    LogType type;
};

}  // namespace

TEST_F(LogTest, ListenersReceiveMessageTraceAndType) {
    std::vector<Entry> got;
    Log::AddListener([&](const std::string& m, const std::string& t, LogType type) {
        got.push_back({m, t, type});
    });
    Log::Info("hello");
    Log::Warning("careful");
    Log::Error("bad");
    Log::Exception("thrown", "at a\nat b");
    Log::Write(LogType::Assert, "assert");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].message, "hello");
    EXPECT_EQ(got[0].type, LogType::Log);
    EXPECT_EQ(got[1].type, LogType::Warning);
    EXPECT_EQ(got[2].type, LogType::Error);
    EXPECT_EQ(got[3].type, LogType::Exception);
    EXPECT_EQ(got[3].trace, "at a\nat b");
    EXPECT_EQ(got[4].type, LogType::Assert);
}

// The number of a type is not its severity: Exception has the highest number, 4, yet shares
// severity 0 with Error and Assert. A lower severity value is more serious, so filtering must go
// by LogSeverity and not by the enum value.
TEST_F(LogTest, TypeNumbersNamesAndSeverity) {
    EXPECT_EQ(static_cast<int>(LogType::Error), 0);
    EXPECT_EQ(static_cast<int>(LogType::Assert), 1);
    EXPECT_EQ(static_cast<int>(LogType::Warning), 2);
    EXPECT_EQ(static_cast<int>(LogType::Log), 3);
    EXPECT_EQ(static_cast<int>(LogType::Exception), 4);
    EXPECT_STREQ(LogTypeName(LogType::Warning), "Warning");
    EXPECT_STREQ(LogTypeName(LogType::Exception), "Exception");
    EXPECT_EQ(LogSeverity(LogType::Exception), 0);
    EXPECT_EQ(LogSeverity(LogType::Error), 0);
    EXPECT_EQ(LogSeverity(LogType::Assert), 0);
    EXPECT_EQ(LogSeverity(LogType::Warning), 1);
    EXPECT_EQ(LogSeverity(LogType::Log), 2);
}

TEST_F(LogTest, LevelFilterDropsLessSevereMessages) {
    std::vector<LogType> got;
    Log::AddListener([&](const std::string&, const std::string&, LogType t) { got.push_back(t); });
    EXPECT_EQ(Log::Level(), LogType::Log);
    // A message passes when its severity value is not above that of the level. Warning is 1, so
    // Info with 2 is dropped while Warning with 1 and Error with 0 pass.
    Log::SetLevel(LogType::Warning);
    Log::Info("dropped");
    Log::Warning("kept");
    Log::Error("kept");
    Log::Exception("kept");
    EXPECT_EQ(got, (std::vector<LogType>{LogType::Warning, LogType::Error, LogType::Exception}));
    got.clear();
    Log::SetLevel(LogType::Error);
    Log::Warning("dropped");
    Log::Write(LogType::Assert, "kept");
    EXPECT_EQ(got, (std::vector<LogType>{LogType::Assert}));
    Log::Reset();
    EXPECT_EQ(Log::Level(), LogType::Log);
}

TEST_F(LogTest, RemoveListenerAndReset) {
    int a = 0, b = 0;
    const auto idA =
        Log::AddListener([&](const std::string&, const std::string&, LogType) { ++a; });
    Log::AddListener([&](const std::string&, const std::string&, LogType) { ++b; });
    Log::Info("1");
    Log::RemoveListener(idA);
    Log::Info("2");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Reset removes the remaining listener too, so b stays at 2 after the third message.
    Log::Reset();
    Log::EnableStderr(false);
    Log::Info("3");
    EXPECT_EQ(b, 2);
}

TEST_F(LogTest, WritingFromAListenerDoesNotRecurse) {
    int calls = 0;
    Log::AddListener([&](const std::string& m, const std::string&, LogType) {
        // The nested Warning must not come back here; calls would then go past 1 and the recursion
        // would not end.
        ++calls;
        Log::Warning("from listener: " + m);  // stderr sink only
    });
    Log::EnableStderr(true);
    testing::internal::CaptureStderr();
    Log::Info("outer");
    const std::string err = testing::internal::GetCapturedStderr();
    Log::EnableStderr(false);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(err.find("Log: outer"), std::string::npos);
    EXPECT_NE(err.find("Warning: from listener: outer"), std::string::npos);
}

TEST_F(LogTest, ThrowingListenerDoesNotStopOthers) {
    int later = 0;
    // Added first on purpose: the throw happens before the second listener's turn, so later only
    // reaches 1 if the exception is caught for each listener separately.
    Log::AddListener(
        [](const std::string&, const std::string&, LogType) { throw std::runtime_error("x"); });
    Log::AddListener([&](const std::string&, const std::string&, LogType) { ++later; });
    Log::Info("m");
    EXPECT_EQ(later, 1);
}

TEST_F(LogTest, StderrSinkFormat) {
    Time::frameCount = 42;
    Log::EnableStderr(true);
    testing::internal::CaptureStderr();
    Log::Warning("text");
    // The trace follows on lines of its own, without the frame prefix.
    Log::Exception("failed", "stack line 1\nstack line 2");
    const std::string err = testing::internal::GetCapturedStderr();
    Log::EnableStderr(false);
    EXPECT_EQ(
        err,
        "[frame 42] Warning: text\n[frame 42] Exception: failed\nstack line 1\nstack line 2\n");

    testing::internal::CaptureStderr();
    Log::Info("silent");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogTest, ListenersFromManyThreads) {
    constexpr int kThreads = 8, kEach = 300;
    std::mutex mutex;
    std::set<std::string> seen;
    std::atomic<int> count{0};
    // Counts the writer threads that finished their loop; it is not raised in the listener.
    std::atomic<int> nestedOk{0};
    Log::AddListener([&](const std::string& m, const std::string&, LogType) {
        count.fetch_add(1);
        Log::Info("nested " + m);  // a listener writing again, on any thread: not re-entered
        // Taken only after the nested write, so the test's own lock is not held while the log is
        // at work.
        std::lock_guard lock(mutex);
        seen.insert(m);
    });
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The writers wait for the flag so that their writes overlap with the adding and
            // removing of listeners below.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i)
                Log::Info(std::to_string(t) + ":" + std::to_string(i));
            nestedOk.fetch_add(1);
        });
    // Listeners added and removed while others write.
    go.store(true);
    for (int i = 0; i < 50; ++i) {
        const auto id = Log::AddListener([](const std::string&, const std::string&, LogType) {});
        Log::RemoveListener(id);
    }
    for (auto& th : threads)
        th.join();
    // The count shows that 8 * 300 = 2400 calls arrived, and the set that they were all different.
    // Together they rule out lost, doubled and nested deliveries.
    EXPECT_EQ(count.load(), kThreads * kEach);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(nestedOk.load(), kThreads);
}

TEST_F(LogTest, OtherThreadsReadThePublishedFrame) {
    Time::frameCount = 5;
    Time::PublishFrameCount();
    EXPECT_EQ(Time::SafeFrameCount(), 5);
    Time::frameCount = 6;  // not yet published
    std::int64_t seenByOther = 0;
    std::thread([&] { seenByOther = Time::SafeFrameCount(); }).join();
    EXPECT_EQ(seenByOther, 5);
    // The thread that sets frameCount sees the new 6 at once, while the other thread above still
    // gets the published 5.
    EXPECT_EQ(Time::SafeFrameCount(), 6);
}
