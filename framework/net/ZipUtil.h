#pragma once
// gzip (RFC 1952) of whole byte arrays.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace Nexil {

class ZipUtil {
  public:
    // The whole input as one gzip stream (an empty input gives a valid stream of an empty body).
    static std::vector<std::uint8_t> GZipBytes(std::span<const std::uint8_t> inBytes);
    // The whole gzip stream decompressed; concatenated members are decoded one after another.
    // Throws std::runtime_error for data that is not gzip, is cut short or has a bad check,
    // and when the output would exceed maxLength bytes.
    static std::vector<std::uint8_t> UnGZipBytes(
        std::span<const std::uint8_t> inBytes,
        std::size_t maxLength = std::numeric_limits<std::size_t>::max());
};

}  // namespace Nexil
