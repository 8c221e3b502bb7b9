/*
 * Converts text between UTF-8 and UTF-16 by way of single code points. Each public function
 * decodes one sequence at a time and passes the code point to an append helper, which encodes it.
 * The helpers don't check their input: the decoders must hand them at most 0x10FFFF, with
 * malformed sequences already replaced. Because of that replacement, a round trip restores
 * well-formed text exactly but not malformed text.
 */
#include "framework/utils/Utf16.h"

#include <cstddef>
#include <cstdint>

namespace Nexil::Utils {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above 0xFFFF the value minus 0x10000 has 20 bits, split into two halves of ten. U+1F600 leaves
// 0xF600, which gives 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte tells the length and each further byte carries six bits. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: a sequence never gives more units than it has bytes, as four
    // bytes give two units and a bad byte gives one.
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // C0 and C1 could only start overlong forms, and bytes above F4 would exceed U+10FFFF.
        // These and stray continuation bytes match no branch, so len stays 0 and one byte is
        // replaced.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        std::size_t used = 1;
        bool ok = len != 0;
        while (ok && used < len) {
            // A broken sequence ends before the byte that doesn't fit, which is then decoded
            // afresh. E2 82 41 gives U+FFFD followed by "A".
            if (i + used >= n || (static_cast<std::uint8_t>(text[i + used]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + used]) & 0x3F);
            ++used;
        }
        // min catches overlong forms: E0 80 80 decodes to 0, below 0x800, and its three bytes
        // become one U+FFFD.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        AppendUtf16(out, ok ? cp : kReplacement);
        i += used;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        // The length test guards the look at the next unit, so a high surrogate at the end falls
        // to the replacement branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace Nexil::Utils
