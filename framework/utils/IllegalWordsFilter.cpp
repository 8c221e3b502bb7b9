/*
 * Finds and masks banned words with a trie that is filled a few words per frame. Init starts an
 * asset load; its completion parses the sheet and posts the routine that inserts the words.
 * Success and failure both end in InitFinished, which records the result and calls the callback.
 * The steps share one static state without a lock, so they must run on one thread. The generation
 * taken by Init travels with them, and a step whose number no longer matches stops. Public queries
 * use the trie only when the result is Success.
 */
#include "framework/utils/IllegalWordsFilter.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Routine.h"
#include "engine/core/StateReset.h"
#include "framework/assets/AddressableHelper.h"
#include "framework/utils/Utf16.h"
#include "framework/utils/WordsSheet.h"
#include "framework/utils/WordsTrie.h"

namespace Nexil::Utils {

namespace {

using Clock = std::chrono::steady_clock;

// Success implies that map is set and complete. The sheet is needed only from parsing to the end
// of the build. initCalled stays true from an accepted Init until a failure or Shutdown, which is
// what blocks a second load.
struct FilterState {
    bool initCalled = false;
    bool onInitializing = false;
    InitResult initResult = InitResult::NotInited;
    std::optional<WordsSheet> sheet;
    IllegalWordsFilter::InitCallback onInitFinished;
    std::unique_ptr<WordsTrie> map;
    // Size of the sheet's list, so duplicates and empty strings count. It is set before the build
    // starts, not when it ends.
    std::int32_t wordCount = 0;
    // Bumped by every Init and Shutdown: a load or build of an older one sees the change and
    // stops without touching what replaced it.
    std::uint64_t generation = 0;
};

// A function-local static is created on first use, so it doesn't depend on the order in which
// other globals are initialised.
FilterState& State() {
    static FilterState state;
    return state;
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void InitFinished(InitResult result);

// The generation is a by-value parameter, so the coroutine frame keeps its own copy across the
// pauses.
Engine::Routine BuildWordsHashtable(std::uint64_t generation) {
    if (State().generation != generation)
        co_return;  // shut down between posting and the first step
    const auto start = Clock::now();
    const std::size_t count = State().sheet->sensitive.size();
    // Sets how many inserts lie between pauses. With 100 words chunk is 5, and the routine pauses
    // after i = 0, 5, ... 95, which is 20 times. Below 20 words chunk is 0; the separate test
    // avoids a modulo by zero and pauses once, after the first word.
    const std::size_t chunk = count / 20;
    for (std::size_t i = 0; i < count; ++i) {
        FilterState& s = State();
        s.map->Insert(s.sheet->sensitive[i]);
        if ((chunk == 0 && i == 0) || (chunk != 0 && i % chunk == 0)) {
            co_await Engine::NextFrame{};
            // Shutdown may have run during the pause and dropped both map and sheet, so this must
            // be checked before the next round touches them.
            if (State().generation != generation)
                co_return;
        }
    }
    Engine::Log::Info(fmt::format("初始化屏蔽字库耗时：{}", MillisecondsSince(start)));
    Engine::Log::Info(fmt::format("屏蔽字库长度：{}", count));
    // The trie holds its own nodes, so the word list can be freed. InitFinished comes last because
    // its callback may call Shutdown or Init and replace the state.
    State().sheet.reset();
    InitFinished(InitResult::Success);
}

void OnLoadWordsSheetFinished(const Engine::Content::OperationHandle& handler,
                              std::uint64_t generation) {
    // A copy, because the asset is released below, before the text is parsed.
    std::string text;
    if (handler.IsValid()) {
        if (handler.Status() == Engine::Content::OperationStatus::Succeeded)
            if (const auto* asset =
                    std::any_cast<std::shared_ptr<Engine::TextAsset>>(&handler.Result());
                asset && *asset)
                text = (*asset)->bytes;
        // Released before the generation check, so a load that has been superseded still gives its
        // asset back.
        AddressableHelper::ReleaseAsset(handler);
    }
    FilterState& s = State();
    if (s.generation != generation)
        return;  // shut down (or restarted) while loading
    // An invalid handle, a failed load, a result of another type, a null asset and an empty file
    // all arrive here as empty text and share one answer.
    if (text.empty()) {
        InitFinished(InitResult::LoadWordsFileFailed);
        return;
    }
    auto parsed = WordsSheet::Parse(text);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        Engine::Log::Error(*error);
        InitFinished(InitResult::ParseWordsFileFailed);
        return;
    }
    s.sheet = std::move(std::get<WordsSheet>(parsed));
    if (s.sheet->sensitive.empty()) {
        s.sheet.reset();
        Engine::Log::Warning("屏蔽词库内容为空！");
        InitFinished(InitResult::ParseWordsFileFailed);
        return;
    }
    // The trie has to exist before the routine is posted, since the routine inserts into it
    // without creating it.
    s.map = std::make_unique<WordsTrie>(s.sheet->sensitive.size());
    s.wordCount = static_cast<std::int32_t>(s.sheet->sensitive.size());
    Engine::MainThreadDispatcher::PostRoutine(
        [generation] { return BuildWordsHashtable(generation); });
}

void InitFinished(InitResult result) {
    FilterState& s = State();
    // Result and flags are settled before the callback runs, so the callback can read the new
    // result and, after a failure, call Init again.
    s.initResult = result;
    if (result != InitResult::Success)
        s.initCalled = false;  // Init may be tried again
    s.onInitializing = false;
    // Taken out before the call: it may call Init or Shutdown, and a script callback must not
    // stay referenced once it has run (the VM could not be disposed).
    auto callback = std::move(s.onInitFinished);
    s.onInitFinished = {};
    if (callback)
        callback(result);
}

}  // namespace

void IllegalWordsFilter::Init(const std::string& wordsFileName, InitCallback callback) {
    Engine::StateReset::Register("Nexil.Utils.IllegalWordsFilter", &IllegalWordsFilter::Shutdown);
    FilterState& s = State();
    // A repeated call is answered through its own callback and leaves the stored one alone, so the
    // first caller still gets its result.
    if (s.initCalled) {
        if (callback)
            callback(s.onInitializing ? InitResult::OnInitializing : InitResult::AlreadyInited);
        return;
    }
    s.onInitFinished = std::move(callback);
    s.initCalled = true;
    s.onInitializing = true;
    // Taken after the increment, so work left over from an earlier Init no longer matches.
    const std::uint64_t generation = ++s.generation;
    Engine::Content::OperationHandle handle;
    try {
        handle = AddressableHelper::LoadAssetAsync(wordsFileName.empty() ? kDefaultWordsFile
                                                                         : wordsFileName);
    } catch (const std::exception&) {
        // Content system not ready: the same answer as a missing asset.
        onInitFinished(InitResult::LoadWordsFileFailed);
        return;
    }
    // Captures the number, not the state, so the handler can tell later whether its Init is still
    // the current one.
    handle.Completed([generation](Engine::Content::OperationHandle h) {
        OnLoadWordsSheetFinished(h, generation);
    });
}

void IllegalWordsFilter::Shutdown() {
    FilterState& s = State();
    // This is what stops pending work: the load handler and the build routine compare their number
    // before they use the state. A callback still waiting is dropped without being called.
    ++s.generation;
    s.map.reset();
    s.sheet.reset();
    s.wordCount = 0;
    s.onInitFinished = nullptr;
    s.initCalled = false;
    s.onInitializing = false;
    s.initResult = InitResult::NotInited;
}

std::int32_t IllegalWordsFilter::getInitResult() {
    return static_cast<std::int32_t>(State().initResult);
}

std::int32_t IllegalWordsFilter::getIllegalWordCount() {
    return State().wordCount;
}

std::string IllegalWordsFilter::filterIllegalWords(const std::string& text) {
    // During the build the trie exists but is incomplete; the result is not yet Success then, so
    // the text passes through unchanged.
    if (State().initResult != InitResult::Success)
        return text;
    const auto start = Clock::now();
    std::string result = State().map->Mask(text);
    Engine::Log::Info(fmt::format("本次过滤耗时：{}", MillisecondsSince(start)));
    return result;
}

// Positions count UTF-16 units, not bytes of the argument. With the banned word "b", the text
// "éab" gives startIndex 2 and wordLen 1, although the match begins at byte 3.
bool IllegalWordsFilter::haveIllegalWords(const std::string& text, std::int32_t& startIndex,
                                          std::int32_t& wordLen) {
    startIndex = -1;
    wordLen = 0;
    if (State().initResult != InitResult::Success)
        return false;
    const std::u16string units = Utf8ToUtf16(text);
    // Tries each start in turn, so the earliest match wins, and findWord gives the longest word at
    // that start.
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (const std::size_t n = findWord(units, i); n > 0) {
            startIndex = static_cast<std::int32_t>(i);
            wordLen = static_cast<std::int32_t>(n);
            return true;
        }
    }
    return false;
}

void IllegalWordsFilter::onInitFinished(InitResult result) {
    InitFinished(result);
}

// Returns the match length, with 0 for no match. A trie that has not been created also reads as no
// match.
std::size_t IllegalWordsFilter::findWord(std::u16string_view text, std::size_t beginIndex) {
    const WordsTrie* map = State().map.get();
    return map ? map->LongestMatch(text, beginIndex) : 0;
}

}  // namespace Nexil::Utils
