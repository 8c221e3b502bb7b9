/*
 * Both conversions walk the text with Sequence, which validates one character at a time and, on
 * failure, tells how many bytes form the faulty part. Either count is at least 1, so the loops
 * always advance. No state is kept between calls: a character cut off at the end counts as
 * ill-formed.
 */
#include "framework/net/Utf8Text.h"

namespace Nexil {

std::size_t Utf8Text::Sequence(std::span<const std::uint8_t> bytes, std::size_t at,
                               std::size_t& bad) {
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            // A smaller second byte would be an overlong form of something below U+10000.
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        // Stray continuation bytes, C0 and C1 (overlong ASCII) and F5 to FF cannot start a
        // character.
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) {
            bad = i;
            return 0;
        }
        const std::uint8_t b = bytes[at + i];
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            bad = i;  // the valid prefix is one replacement; the failing byte starts anew
            return 0;
        }
    }
    return length;
}

std::string Utf8Text::Decode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t length = Sequence(bytes, at, bad);
        if (length > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
        } else {
            // E2 82 41 has two good bytes before the mismatch, so it becomes one U+FFFD followed
            // by A. A lone bad byte grows to three, so the reserved size is only a starting point.
            out += "\xEF\xBF\xBD";
            at += bad;
        }
    }
    return out;
}

std::string Utf8Text::ToAscii(std::string_view text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t length = Sequence(bytes, at, bad);
        // Length 1 means a byte below 0x80; C3 A9 has length 2 and gives one '?'.
        out += length == 1 ? static_cast<char>(bytes[at]) : '?';
        at += length > 0 ? length : bad;
    }
    return out;
}

}  // namespace Nexil
