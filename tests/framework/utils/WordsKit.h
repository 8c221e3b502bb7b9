/*
 * Packs a fixed set of word sheets into bundles for each test and drives the filter through
 * loading them. SetUp writes every sheet as a source file with a catalogue entry, then packs,
 * installs and initialises the content system, in that order. Nothing loads by itself after that:
 * a test calls Init on the filter and runs Frame, mostly through PumpUntil, until the callback or
 * a state it waits for arrives. The filter is reached through static calls, so its state carries
 * over between steps of a test until Shutdown.
 */
#pragma once
// Words sheets packed into real bundles and loaded through the content system, and a frame
// pump that runs the content system's update and the main-thread dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/content/ContentSystem.h"
#include "engine/core/MainThreadDispatcher.h"
#include "framework/utils/IllegalWordsFilter.h"
#include "tests/engine/content/ContentKit.h"

namespace Nexil::Testing {

class WordsTest : public ContentTest {
  protected:
    using Filter = Utils::IllegalWordsFilter;
    using Result = Utils::InitResult;

    // Every sheet the tests use, by address.
    void SetUp() override {
        ContentTest::SetUp();
        // The last rows before forty are the failing ones: an empty list, cut-off JSON, a number
        // among the words and an empty file. In chinese, the escapes inside the raw string are
        // left for the JSON parser, which joins the two surrogates into the one character U+20000.
        const std::vector<std::pair<std::string, std::string>> sheets = {
            {"data_words", R"({"UseCbf": false, "UseDfa": true, "Sensitive": ["ab", "abc"]})"},
            {"set_ab", R"({"Sensitive": ["ab"]})"},
            {"set_a", R"({"Sensitive": ["a"]})"},
            {"chinese", R"({"Sensitive": ["坏蛋", "笨", "\ud840\udc00"]})"},
            {"only_empty", R"({"UseCbf": true, "UseDfa": true, "Sensitive": ["", "", ""]})"},
            {"no_words", R"({"UseCbf": true, "UseDfa": true, "Sensitive": []})"},
            {"not_json", R"({"Sensitive": ["ab")"},
            {"wrong_type", R"({"Sensitive": ["ab", 7]})"},
            {"empty_text", ""},
            {"forty", FortyWords()},
        };
        std::string entries;
        for (const auto& [address, json] : sheets) {
            AddSource("Assets/Data/" + address + ".json", json);
            // The comma goes in front of every entry but the first, as JSON allows none after the
            // last.
            entries += (entries.empty() ? "" : ",") + std::string(R"({"path": "Assets/Data/)") +
                       address + R"(.json", "group": "data", "address": ")" + address + "\"}";
        }
        Pack(R"({"version": 1, "groups": [{"name": "data", "sync": false}], "entries": [)" +
             entries + "]}");
        Install();
        Initialize();
    }

    // Builds a sheet with the words w0 to w39. Many are prefixes of others, such as w1 of w10 to
    // w19, which the longest-match checks rely on.
    static std::string FortyWords() {
        std::string list;
        for (int i = 0; i < 40; ++i)
            list += (i ? ", \"w" : "\"w") + std::to_string(i) + "\"";
        return R"({"Sensitive": [)" + list + "]}";
    }

    // The content system goes first, so a build that a finished load queues during Update can
    // start in the same frame.
    static void Frame() {
        Engine::Content::ContentSystem::Update();
        Engine::MainThreadDispatcher::RunPending();
    }
    // Frames until `done` holds (bounded in time).
    template <class Pred>
    static bool PumpUntil(Pred done, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before each frame, so one that already holds runs no frame at
        // all. Tests that count frames depend on this.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Init and wait for its callback.
    static std::optional<Result> InitAndWait(const std::string& address) {
        std::optional<Result> got;
        Filter::Init(address, [&got](Result r) { got = r; });
        // On a timeout the empty optional compares unequal to every Result, so the caller's check
        // fails instead of passing by chance.
        if (!PumpUntil([&] { return got.has_value(); }))
            return std::nullopt;
        return got;
    }

    // The first match as the filter reports it. start and length count UTF-16 code units, not
    // bytes: in "你是坏蛋吗" the match is at 2 with length 2, though it begins at byte 6.
    struct Found {
        bool found;
        std::int32_t start, length;
        bool operator==(const Found&) const = default;
    };
    static Found Have(const std::string& text) {
        // 99 is a value no test expects, so a result of -1 and 0 proves that the filter wrote both
        // outputs even without a match.
        Found f{false, 99, 99};
        f.found = Filter::haveIllegalWords(text, f.start, f.length);
        return f;
    }

    // Filtering and testing both act as if there were no filter.
    static void ExpectPassThrough() {
        EXPECT_EQ(Filter::filterIllegalWords("abc"), "abc");
        EXPECT_EQ(Have("abc"), (Found{false, -1, 0}));
    }
};

}  // namespace Nexil::Testing
