// Words sheets from content bundles and the text players type: parsing must reject bad JSON
// without crashing, and masking must keep the text's length in UTF-16 code units and leave
// every unit outside a match as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "framework/utils/Utf16.h"
#include "framework/utils/WordsSheet.h"
#include "framework/utils/WordsTrie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the sheet, the rest the text to mask.
    const std::size_t cut = input.find('\n');
    const std::string_view sheetText = input.substr(0, cut);
    const std::string text(cut == std::string_view::npos ? std::string_view{}
                                                         : input.substr(cut + 1));

    auto parsed = Nexil::Utils::WordsSheet::Parse(sheetText);
    const auto* sheet = std::get_if<Nexil::Utils::WordsSheet>(&parsed);
    if (!sheet)
        return 0;
    Nexil::Utils::WordsTrie trie(sheet->sensitive.size());
    for (const auto& w : sheet->sensitive)
        trie.Insert(w);

    const std::u16string before = Nexil::Utils::Utf8ToUtf16(text);
    const std::string masked = trie.Mask(text);
    const std::u16string after = Nexil::Utils::Utf8ToUtf16(masked);
    if (after.size() != before.size())
        __builtin_trap();
    for (std::size_t i = 0; i < before.size(); ++i)
        if (after[i] != before[i] && after[i] != u'*')
            __builtin_trap();
    return 0;
}
