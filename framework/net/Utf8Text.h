#pragma once
// Text conversions at the edge of the datagram endpoint: incoming bytes become valid UTF-8,
// outgoing text becomes 7-bit ASCII.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Nexil {

class Utf8Text {
  public:
    // The bytes as UTF-8 with every ill-formed sequence (each maximal invalid subpart) replaced
    // by U+FFFD, the way standard decoders do.
    static std::string Decode(std::span<const std::uint8_t> bytes);
    // One byte per character of the UTF-8 text: ASCII stays, every other character (and every
    // byte that is not part of a valid sequence) becomes '?'.
    static std::string ToAscii(std::string_view text);

  private:
    // Length of the valid sequence at `at` (1..4), or 0 with `bad` set to the bytes to skip.
    static std::size_t Sequence(std::span<const std::uint8_t> bytes, std::size_t at,
                                std::size_t& bad);
};

}  // namespace Nexil
