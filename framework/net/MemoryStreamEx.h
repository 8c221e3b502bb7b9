#pragma once
// The integer fields of the TCP frame header. Despite its name, `littleEndian` = true (the
// default, and what the client always passes) writes the most significant byte first, so the
// wire is big-endian; false writes the least significant byte first.

#include <cstdint>
#include <span>

#include "framework/net/ByteStream.h"

namespace Nexil {

class MemoryStreamEx {
  public:
    // Array forms write at `offset` and advance it; a write past the end throws
    // std::out_of_range and leaves the array and the offset unchanged.
    static void WriteUINT16(std::span<std::uint8_t> buff, std::uint32_t value, std::int32_t& offset,
                            bool littleEndian = true);
    static void WriteUINT32(std::span<std::uint8_t> buff, std::uint32_t value, std::int32_t& offset,
                            bool littleEndian = true);
    static void WriteByte(std::span<std::uint8_t> buff, std::uint8_t value, std::int32_t& offset);

    // Stream forms write or read at the stream's position; a read past the end throws
    // std::out_of_range.
    static void WriteUINT16(ByteStream& stream, std::uint32_t value, bool littleEndian = true);
    static void WriteUINT32(ByteStream& stream, std::uint32_t value, bool littleEndian = true);
    static std::uint16_t ReadUINT16(ByteStream& stream, bool littleEndian = true);
    static std::uint32_t ReadUINT32(ByteStream& stream, bool littleEndian = true);

    // Array reads at `offset` (advancing it), for callers that parse in place.
    static std::uint16_t ReadUINT16(std::span<const std::uint8_t> buff, std::int32_t& offset,
                                    bool littleEndian = true);
    static std::uint32_t ReadUINT32(std::span<const std::uint8_t> buff, std::int32_t& offset,
                                    bool littleEndian = true);
};

}  // namespace Nexil
