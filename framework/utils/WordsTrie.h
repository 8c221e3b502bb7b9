#pragma once
// Banned words as a trie over UTF-16 code units. Nodes live in one table and the edges in one
// hash map keyed by (node, code unit), so a word can be inserted at a time (the build is spread
// over frames) and a lookup is one hash probe per character walked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Nexil::Utils {

class WordsTrie {
  public:
    explicit WordsTrie(std::size_t expectedWords = 0);

    // Empty words are ignored.
    void Insert(std::u16string_view word);
    // Length of the longest banned word that starts at `begin`, or 0.
    std::size_t LongestMatch(std::u16string_view text, std::size_t begin) const;
    // Scanning from the start, each longest match is masked with one '*' per code unit and the
    // scan goes on after it. Returns the masked UTF-8 text, or `utf8` itself when nothing
    // matched (so malformed UTF-8 without a match is kept byte for byte).
    std::string Mask(const std::string& utf8) const;
    std::size_t NodeCount() const { return isEnd_.size(); }

  private:
    static std::uint64_t EdgeKey(std::uint32_t node, char16_t unit) {
        return (static_cast<std::uint64_t>(node) << 16) | unit;
    }

    std::vector<bool> isEnd_;  // per node; node 0 is the root
    std::unordered_map<std::uint64_t, std::uint32_t> edges_;
};

}  // namespace Nexil::Utils
