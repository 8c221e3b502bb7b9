/*
 * Stores words as paths of UTF-16 units and masks their occurrences in text. A node is just a
 * number, with 0 as the root: edges_ maps a node and a unit to the next node, and isEnd_ marks
 * where words end.
 */
#include "framework/utils/WordsTrie.h"

#include "framework/utils/Utf16.h"

namespace Nexil::Utils {

WordsTrie::WordsTrie(std::size_t expectedWords) : isEnd_(1, false) {
    edges_.reserve(expectedWords * 2);
}

void WordsTrie::Insert(std::u16string_view word) {
    if (word.empty())
        return;
    std::uint32_t node = 0;
    for (char16_t unit : word) {
        // The candidate number is the current size of isEnd_, which grows only if the edge is new.
        // After "ab", inserting "ac" reuses node 1 and adds node 3.
        const auto [it, added] =
            edges_.try_emplace(EdgeKey(node, unit), static_cast<std::uint32_t>(isEnd_.size()));
        if (added)
            isEnd_.push_back(false);
        node = it->second;
    }
    isEnd_[node] = true;
}

std::size_t WordsTrie::LongestMatch(std::u16string_view text, std::size_t begin) const {
    std::size_t longest = 0;
    std::uint32_t node = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const auto it = edges_.find(EdgeKey(node, text[i]));
        if (it == edges_.end())
            break;
        node = it->second;
        // Remembers the last word end but walks on. With "ab" and "abcd", the text "abce" fails at
        // "e" and returns 2.
        if (isEnd_[node])
            longest = i + 1 - begin;
    }
    return longest;
}

std::string WordsTrie::Mask(const std::string& utf8) const {
    std::u16string units = Utf8ToUtf16(utf8);
    bool masked = false;
    for (std::size_t i = 0; i < units.size();) {
        const std::size_t n = LongestMatch(units, i);
        if (n == 0) {
            ++i;
            continue;
        }
        // Same length in and out, so later positions stay valid.
        units.replace(i, n, n, u'*');
        masked = true;
        i += n;
    }
    // Unmasked text skips the conversion back, so even malformed bytes are returned unchanged.
    return masked ? Utf16ToUtf8(units) : utf8;
}

}  // namespace Nexil::Utils
