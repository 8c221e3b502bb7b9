// The words filter against its floors, measured in the same run:
//   masking 1 MiB of mixed Chinese and Latin text against 10,000 banned words with the trie,
//   beside a naive scan that tries every word at every position (on 4 KiB, so it stays
//   bounded; both report bytes per second) and beside the UTF-8/UTF-16 round trip alone;
//   building the trie of 100,000 words, beside hashing the same words into a set.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/utils/Utf16.h"
#include "framework/utils/WordsTrie.h"

namespace {

using Nexil::Utils::Utf16ToUtf8;
using Nexil::Utils::Utf8ToUtf16;
using Nexil::Utils::WordsTrie;

// A unit from a small CJK block (so words share prefixes, as real lists do) or a letter.
char16_t RandomUnit(std::mt19937& rng) {
    if (rng() % 2 == 0)
        return static_cast<char16_t>(0x4E00 + rng() % 1500);
    return static_cast<char16_t>(u'a' + rng() % 26);
}

std::vector<std::u16string> MakeWords(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::u16string> words(count);
    for (auto& w : words) {
        const std::size_t len = 2 + rng() % 4;
        for (std::size_t i = 0; i < len; ++i)
            w.push_back(RandomUnit(rng));
    }
    return words;
}

// Random text with a banned word in about one of every 40 pieces.
std::string MakeText(const std::vector<std::u16string>& words, std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < bytes) {
        if (rng() % 40 == 0) {
            text += Utf16ToUtf8(words[rng() % words.size()]);
        } else {
            const char16_t u[1] = {RandomUnit(rng)};
            text += Utf16ToUtf8(std::u16string_view(u, 1));
        }
    }
    return text;
}

WordsTrie MakeTrie(const std::vector<std::u16string>& words) {
    WordsTrie trie(words.size());
    for (const auto& w : words)
        trie.Insert(w);
    return trie;
}

const std::vector<std::u16string>& TenThousandWords() {
    static const auto words = MakeWords(10000, 1);
    return words;
}

void BM_FilterTrie(benchmark::State& state) {
    const auto& words = TenThousandWords();
    const WordsTrie trie = MakeTrie(words);
    const std::string text = MakeText(words, 1 << 20, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(trie.Mask(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FilterTrie)->Unit(benchmark::kMillisecond);

// Floor: only the conversions every filter call makes.
void BM_FilterUtf16RoundTrip(benchmark::State& state) {
    const std::string text = MakeText(TenThousandWords(), 1 << 20, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf16ToUtf8(Utf8ToUtf16(text)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FilterUtf16RoundTrip)->Unit(benchmark::kMillisecond);

// Baseline: at each position try every word and keep the longest that fits.
void BM_FilterNaive(benchmark::State& state) {
    const auto& words = TenThousandWords();
    const std::string text = MakeText(words, 4 << 10, 2);
    for (auto _ : state) {
        std::u16string units = Utf8ToUtf16(text);
        for (std::size_t i = 0; i < units.size();) {
            std::size_t best = 0;
            for (const auto& w : words)
                if (w.size() > best && units.compare(i, w.size(), w) == 0)
                    best = w.size();
            if (best == 0) {
                ++i;
                continue;
            }
            units.replace(i, best, best, u'*');
            i += best;
        }
        benchmark::DoNotOptimize(Utf16ToUtf8(units));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FilterNaive)->Unit(benchmark::kMillisecond);

void BM_BuildTrie100k(benchmark::State& state) {
    const auto words = MakeWords(100000, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeTrie(words).NodeCount());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_BuildTrie100k)->Unit(benchmark::kMillisecond);

// Baseline: hashing the same words into a set, the least any word-keyed structure pays.
void BM_BuildHashSet100k(benchmark::State& state) {
    const auto words = MakeWords(100000, 3);
    for (auto _ : state) {
        std::unordered_set<std::u16string> set(words.begin(), words.end());
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_BuildHashSet100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
