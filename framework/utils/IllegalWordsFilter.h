#pragma once
// One process-wide filter of banned words for player-entered text (names, chat). Init loads the
// words sheet through the asset facade and builds the trie on the main thread over about 21
// frames; until that is done (and after Shutdown) filtering passes text through. Matching is
// exact per UTF-16 code unit: no case, width or normalisation folding. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Nexil::Utils {

enum class InitResult : std::int32_t {
    Success = 0,
    LoadWordsFileFailed = 1,
    ParseWordsFileFailed = 2,
    AlreadyInited = 3,
    NotInited = 4,
    OnInitializing = 5,
};

class IllegalWordsFilter {
  public:
    using InitCallback = std::function<void(InitResult)>;
    static constexpr const char* kDefaultWordsFile = "data_words";

    // Returns at once; `callback` gets the result when the load and build end. While an
    // initialisation runs or after a successful one, only `callback` hears OnInitializing or
    // AlreadyInited, at once. An empty name means kDefaultWordsFile.
    static void Init(const std::string& wordsFileName, InitCallback callback = {});
    // Drops the trie (a build still running stops) and returns to NotInited.
    static void Shutdown();

    static std::int32_t getInitResult();
    static std::int32_t getIllegalWordCount();
    // At each position the longest banned word starting there is masked, one '*' per UTF-16
    // code unit; the scan goes on after it. Text without a match comes back unchanged.
    static std::string filterIllegalWords(const std::string& text);
    // The first match (in UTF-16 code units); -1 and 0 when there is none.
    static bool haveIllegalWords(const std::string& text, std::int32_t& startIndex,
                                 std::int32_t& wordLen);

  private:
    static void onInitFinished(InitResult result);
    static std::size_t findWord(std::u16string_view text, std::size_t beginIndex);
};

}  // namespace Nexil::Utils
