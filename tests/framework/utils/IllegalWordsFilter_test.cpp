// The words filter on sheets packed into real bundles: its states and result codes, the
// sliced build, Shutdown in the middle of a load or a build, and longest-match masking.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/MainThreadDispatcher.h"
#include "tests/framework/assets/AssetsKit.h"
#include "tests/framework/utils/WordsKit.h"

namespace Nexil::Testing {
namespace {

using Engine::LogType;
using Engine::MainThreadDispatcher;

// Adds nothing to WordsTest; the type of its own only gives these tests a suite name.
class IllegalWordsFilterTest : public WordsTest {};

// Each row pairs a sheet with a text, its masked form and the first match that Have reports. In
// "xabcabd", abc wins over ab at position 1, the scan goes on at 4 and finds ab there, and d
// stays: five stars between x and d. Have reports only the first of the two, start 1 and length 3.
TEST_F(IllegalWordsFilterTest, TheLongestWordStartingAtEachPositionIsMasked) {
    struct Case {
        std::string sheet, text, filtered;
        Found first;
    };
    const std::vector<Case> cases = {
        // data_words holds ab and abc: the longer word wins where both start.
        {"data_words", "abc", "***", {true, 0, 3}},
        {"data_words", "xabcabd", "x*****d", {true, 1, 3}},
        {"data_words", "abab", "****", {true, 0, 2}},
        {"set_ab", "xaby", "x**y", {true, 1, 2}},
        {"set_ab", "abb", "**b", {true, 0, 2}},
        {"set_ab", "aab", "a**", {true, 1, 2}},
        {"set_ab", "a", "a", {false, -1, 0}},
        {"set_ab", "AB", "AB", {false, -1, 0}},
        {"set_ab", "", "", {false, -1, 0}},
        {"set_a", "aaa", "***", {true, 0, 1}},
        {"set_a", "bab", "b*b", {true, 1, 1}},
        // One '*' per UTF-16 code unit: a CJK character is one, U+20000 is two.
        {"chinese", "你是坏蛋吗", "你是**吗", {true, 2, 2}},
        {"chinese", "坏人很笨", "坏人很*", {true, 3, 1}},
        {"chinese",
         "a\xF0\xA0\x80\x80"
         "b",
         "a**b",
         {true, 1, 2}},
        {"chinese", "好人", "好人", {false, -1, 0}},
        // Malformed UTF-8 without a match comes back byte for byte.
        {"chinese", "ok\xFF\xC0", "ok\xFF\xC0", {false, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet + " / " + c.text);
        // Without this the second row would still run on the first row's sheet, because Init on an
        // initialised filter answers AlreadyInited and changes nothing. In the first row it also
        // runs on a filter that was never initialised.
        Filter::Shutdown();
        ASSERT_EQ(InitAndWait(c.sheet), Result::Success);
        EXPECT_EQ(Filter::filterIllegalWords(c.text), c.filtered);
        EXPECT_EQ(Have(c.text), c.first);
    }
}

TEST_F(IllegalWordsFilterTest, QueriesActOnlyAfterASuccessfulInitAndUntilShutdown) {
    EXPECT_EQ(Filter::getInitResult(), static_cast<int>(Result::NotInited));
    EXPECT_EQ(Filter::getIllegalWordCount(), 0);
    ExpectPassThrough();

    std::vector<Result> first, second;
    Filter::Init("", [&](Result r) { first.push_back(r); });  // "" means data_words
    // Answered inside the call, before any frame has run, so the next line can check it without
    // pumping.
    Filter::Init("set_a", [&](Result r) { second.push_back(r); });
    EXPECT_EQ(second, std::vector<Result>{Result::OnInitializing});
    // OnInitializing goes to the second caller's callback only; the stored result stays NotInited
    // until the first load and its build have ended.
    EXPECT_EQ(Filter::getInitResult(), static_cast<int>(Result::NotInited));
    ExpectPassThrough();

    ASSERT_TRUE(PumpUntil([&] { return !first.empty(); }));
    EXPECT_EQ(first, std::vector<Result>{Result::Success});
    EXPECT_EQ(Filter::getInitResult(), static_cast<int>(Result::Success));
    // The count is 2, for ab and abc, so the empty address did lead to data_words and the refused
    // set_a left no trace.
    EXPECT_EQ(Filter::getIllegalWordCount(), 2);
    EXPECT_EQ(Filter::filterIllegalWords("abc"), "***");

    // Again after success: only the new callback hears it, the filter is unchanged.
    Filter::Init("set_a", [&](Result r) { second.push_back(r); });
    EXPECT_EQ(second, (std::vector<Result>{Result::OnInitializing, Result::AlreadyInited}));
    EXPECT_EQ(first.size(), 1u);
    // set_a would turn this into a star; the unchanged text shows that data_words is still the
    // active sheet.
    EXPECT_EQ(Filter::filterIllegalWords("a"), "a");

    Filter::Shutdown();
    EXPECT_EQ(Filter::getInitResult(), static_cast<int>(Result::NotInited));
    EXPECT_EQ(Filter::getIllegalWordCount(), 0);
    ExpectPassThrough();
    // After Shutdown a different sheet can be loaded, which Init refused while the filter was
    // initialised.
    EXPECT_EQ(InitAndWait("set_a"), Result::Success);
    EXPECT_EQ(Filter::filterIllegalWords("bab"), "b*b");
    EXPECT_EQ(first.size(), 1u);  // Shutdown dropped the first callback
}

TEST_F(IllegalWordsFilterTest, FailuresReportTheirCodeAndAllowANewInit) {
    // logged is the start of the warning or error line the filter must write. Empty means it must
    // write none, and then type plays no part.
    struct Case {
        std::string address;
        Result result;
        std::string logged;
        LogType type;
    };
    const std::vector<Case> cases = {
        {"no_such_sheet", Result::LoadWordsFileFailed, "", LogType::Log},
        {"empty_text", Result::LoadWordsFileFailed, "", LogType::Log},
        {"not_json", Result::ParseWordsFileFailed, "words sheet: ", LogType::Error},
        {"wrong_type", Result::ParseWordsFileFailed, "words sheet: ", LogType::Error},
        {"no_words", Result::ParseWordsFileFailed, "屏蔽词库内容为空！", LogType::Warning},
    };
    // There is no Shutdown between the rows: each Init has to start from the failed state that the
    // row before it left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        LogRecorder log;
        EXPECT_EQ(InitAndWait(c.address), c.result);
        // Unlike OnInitializing, a failure code is also kept as the stored result, until the next
        // Init or Shutdown replaces it.
        EXPECT_EQ(Filter::getInitResult(), static_cast<int>(c.result));
        EXPECT_EQ(Filter::getIllegalWordCount(), 0);
        ExpectPassThrough();
        bool seen = false;
        for (const auto& line : log.lines) {
            if (line.text.rfind("Content:", 0) == 0)
                continue;  // the content system's own report of a failed load
            // Lines of plain Log severity are let through unchecked; only warnings, errors and
            // exceptions count as a report.
            if (line.type == LogType::Error || line.type == LogType::Warning ||
                line.type == LogType::Exception) {
                EXPECT_FALSE(c.logged.empty()) << "unexpected: " << line.text;
                EXPECT_EQ(line.type, c.type) << line.text;
                // rfind with position 0 tests for a prefix. An empty prefix fits every line, so a
                // stray report in a silent row also sets seen and fails the check after the loop.
                seen = seen || line.text.rfind(c.logged, 0) == 0;
            }
        }
        EXPECT_EQ(seen, !c.logged.empty());
    }
    // After a failure Init starts a new load.
    EXPECT_EQ(InitAndWait("set_ab"), Result::Success);
    EXPECT_EQ(Filter::filterIllegalWords("xaby"), "x**y");
}

// Three empty strings still count as three words and give Success, while the empty list of
// no_words fails to parse. None of them may match, or every position of a text would count as a
// hit of length 0.
TEST_F(IllegalWordsFilterTest, ASheetOfEmptyStringsInitialisesAndMatchesNothing) {
    EXPECT_EQ(InitAndWait("only_empty"), Result::Success);
    EXPECT_EQ(Filter::getIllegalWordCount(), 3);
    EXPECT_EQ(Filter::filterIllegalWords("any text"), "any text");
    EXPECT_EQ(Have("any text"), (Found{false, -1, 0}));
}

TEST_F(IllegalWordsFilterTest, TheBuildPausesAfterEveryChunkOfAWordsTwentieth) {
    LogRecorder log;
    std::vector<Result> results;
    Filter::Init("forty", [&](Result r) { results.push_back(r); });
    // Stops at the frame in which the build first pauses, after word 0, so the count below starts
    // from a known point.
    ASSERT_TRUE(PumpUntil([] { return MainThreadDispatcher::RunningRoutines() > 0; }));
    // 40 words, chunk 2: pauses after words 0, 2, ..., 38, so 20 more frames.
    int frames = 0;
    // The bound of 100 keeps a build that never ends from hanging the test.
    while (results.empty() && frames < 100) {
        // w1 may already have been added by now, yet a half-built filter must neither report
        // success nor mask anything.
        EXPECT_EQ(Filter::getInitResult(), static_cast<int>(Result::NotInited));
        EXPECT_EQ(Filter::filterIllegalWords("w1"), "w1");
        Frame();
        ++frames;
    }
    // The first of the 20 pauses fell into the wait above. Frames 1 to 19 reach the pauses after
    // words 2 to 38, and frame 20 adds word 39 and calls back.
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(results, std::vector<Result>{Result::Success});
    // The sheet ends at w39. There the longer word wins over w3, while in w40 only w4 matches and
    // the 0 is left standing.
    EXPECT_EQ(Filter::filterIllegalWords("w1 w39 w40"), "** *** **0");

    bool timed = false;
    // The line ends in a measured time that differs from run to run, so only its start is
    // compared.
    for (const auto& line : log.lines)
        timed = timed || line.text.rfind("初始化屏蔽字库耗时：", 0) == 0;
    EXPECT_TRUE(timed);
    EXPECT_TRUE(log.Has("屏蔽字库长度：40", LogType::Log));
}

TEST_F(IllegalWordsFilterTest, ShutdownStopsALoadOrABuildStillRunning) {
    // The points at which Shutdown strikes: straight after Init with no frame run, with the build
    // queued but not started, and between two slices of the build.
    enum class Stage { Loading, Posted, Building };
    for (Stage stage : {Stage::Loading, Stage::Posted, Stage::Building}) {
        SCOPED_TRACE(static_cast<int>(stage));
        std::vector<Result> results;
        Filter::Init("forty", [&](Result r) { results.push_back(r); });
        if (stage == Stage::Posted) {
            // The load is done and the build is queued, but has not run yet.
            for (int i = 0; i < 10000 && MainThreadDispatcher::PendingCount() == 0; ++i) {
                // Only the content system is updated here. A full Frame would also run the
                // dispatcher, and that would start the queued build and skip the stage under test.
                Engine::Content::ContentSystem::Update();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ASSERT_EQ(MainThreadDispatcher::PendingCount(), 1u);
        }
        if (stage == Stage::Building) {
            ASSERT_TRUE(PumpUntil([] { return MainThreadDispatcher::RunningRoutines() > 0; }));
        }
        Filter::Shutdown();
        // 40 frames are twice what a started build of this sheet needs, so one that survived
        // Shutdown would finish here and show up in results.
        for (int i = 0; i < 40; ++i)
            Frame();
        EXPECT_EQ(MainThreadDispatcher::RunningRoutines(), 0u);
        // Shutdown drops the callback without calling it. That matters to callers too: the lambda
        // refers to a local vector that is gone after this pass of the loop.
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(Filter::getInitResult(), static_cast<int>(Result::NotInited));
        EXPECT_EQ(Filter::getIllegalWordCount(), 0);
        EXPECT_EQ(Filter::filterIllegalWords("w1"), "w1");
    }
    // A new Init afterwards is not disturbed by the stopped one.
    EXPECT_EQ(InitAndWait("set_a"), Result::Success);
    // The untouched w1 shows that no word of the stopped builds got into the new filter, and the
    // star shows that set_a is active.
    EXPECT_EQ(Filter::filterIllegalWords("w1 a"), "w1 *");
}

}  // namespace
}  // namespace Nexil::Testing
