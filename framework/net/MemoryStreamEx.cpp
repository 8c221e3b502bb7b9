/*
 * Converts unsigned integers of one, two or four bytes to and from byte sequences, in a caller's
 * array or a ByteStream. The array calls check for room first and advance the caller's offset
 * last, so successive calls walk through a header field by field. Array and stream calls share one
 * encoder and one decoder, which receive the public littleEndian flag unchanged as
 * mostSignificantFirst.
 */
#include "framework/net/MemoryStreamEx.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace Nexil {

namespace {

// Keeps only the low N bytes of value and drops higher bits without an error: 0x12345 with N = 2
// and true gives 0x23, 0x45.
template <std::size_t N>
std::array<std::uint8_t, N> Encode(std::uint32_t value, bool mostSignificantFirst) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
        out[mostSignificantFirst ? N - 1 - i : i] = byte;
    }
    return out;
}

// The inverse of Encode; the caller must guarantee N readable bytes. With N = 2 and true, the
// bytes 0x12, 0x34 give 0x34 first, then 0x12 << 8 is added: 0x1234.
template <std::size_t N>
std::uint32_t Decode(const std::uint8_t* bytes, bool mostSignificantFirst) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // Widened to unsigned 32 bits before the shift; a plain uint8_t would promote to signed
        // int, and a shift by 24 could reach its sign bit.
        const std::uint32_t byte = bytes[mostSignificantFirst ? N - 1 - i : i];
        value |= byte << (8 * i);
    }
    return value;
}

void CheckRoom(std::size_t size, std::int32_t offset, std::size_t count) {
    // The order of the tests matters: a negative offset would turn huge in the cast, and an offset
    // beyond size would make the unsigned subtraction wrap. Size 10, offset 8, count 4 leaves 2
    // bytes and throws.
    if (offset < 0 || static_cast<std::size_t>(offset) > size ||
        size - static_cast<std::size_t>(offset) < count) {
        throw std::out_of_range("MemoryStreamEx: " + std::to_string(count) + " bytes at offset " +
                                std::to_string(offset) + " do not fit " + std::to_string(size) +
                                " bytes");
    }
}

template <std::size_t N>
void WriteArray(std::span<std::uint8_t> buff, std::uint32_t value, std::int32_t& offset,
                bool littleEndian) {
    CheckRoom(buff.size(), offset, N);
    const auto bytes = Encode<N>(value, littleEndian);
    std::copy(bytes.begin(), bytes.end(), buff.begin() + offset);
    offset += static_cast<std::int32_t>(N);
}

template <std::size_t N>
std::uint32_t ReadArray(std::span<const std::uint8_t> buff, std::int32_t& offset,
                        bool littleEndian) {
    CheckRoom(buff.size(), offset, N);
    const std::uint32_t value = Decode<N>(buff.data() + offset, littleEndian);
    offset += static_cast<std::int32_t>(N);
    return value;
}

template <std::size_t N>
std::uint32_t ReadStream(ByteStream& stream, bool littleEndian) {
    std::array<std::uint8_t, N> bytes{};
    const std::size_t start = stream.Position();
    if (stream.Read(bytes) != N) {
        // A short read puts the position back to the start of the field, so a failed call consumes
        // nothing.
        stream.Seek(start);
        throw std::out_of_range("MemoryStreamEx: read past the end of the stream");
    }
    return Decode<N>(bytes.data(), littleEndian);
}

}  // namespace

void MemoryStreamEx::WriteUINT16(std::span<std::uint8_t> buff, std::uint32_t value,
                                 std::int32_t& offset, bool littleEndian) {
    WriteArray<2>(buff, value, offset, littleEndian);
}

void MemoryStreamEx::WriteUINT32(std::span<std::uint8_t> buff, std::uint32_t value,
                                 std::int32_t& offset, bool littleEndian) {
    WriteArray<4>(buff, value, offset, littleEndian);
}

void MemoryStreamEx::WriteByte(std::span<std::uint8_t> buff, std::uint8_t value,
                               std::int32_t& offset) {
    // A single byte is the same in either order, so the flag has no effect here.
    WriteArray<1>(buff, value, offset, true);
}

void MemoryStreamEx::WriteUINT16(ByteStream& stream, std::uint32_t value, bool littleEndian) {
    stream.Write(Encode<2>(value, littleEndian));
}

void MemoryStreamEx::WriteUINT32(ByteStream& stream, std::uint32_t value, bool littleEndian) {
    stream.Write(Encode<4>(value, littleEndian));
}

std::uint16_t MemoryStreamEx::ReadUINT16(ByteStream& stream, bool littleEndian) {
    return static_cast<std::uint16_t>(ReadStream<2>(stream, littleEndian));
}

std::uint32_t MemoryStreamEx::ReadUINT32(ByteStream& stream, bool littleEndian) {
    return ReadStream<4>(stream, littleEndian);
}

std::uint16_t MemoryStreamEx::ReadUINT16(std::span<const std::uint8_t> buff, std::int32_t& offset,
                                         bool littleEndian) {
    return static_cast<std::uint16_t>(ReadArray<2>(buff, offset, littleEndian));
}

std::uint32_t MemoryStreamEx::ReadUINT32(std::span<const std::uint8_t> buff, std::int32_t& offset,
                                         bool littleEndian) {
    return ReadArray<4>(buff, offset, littleEndian);
}

}  // namespace Nexil
