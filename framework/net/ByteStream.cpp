/*
 * Moves raw bytes in and out of one vector at a shared position, which writes and reads advance.
 * The position stays at or below the length on each path; Write and Read rely on that for their
 * pointer arithmetic and subtraction.
 */
#include "framework/net/ByteStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Nexil {

void ByteStream::Seek(std::size_t position) {
    if (position > bytes_.size()) {
        throw std::out_of_range("ByteStream: position " + std::to_string(position) +
                                " is past the end (" + std::to_string(bytes_.size()) + ")");
    }
    position_ = position;
}

void ByteStream::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::size_t end = position_ + bytes.size();
    // Writing 4 bytes at position 3 of a 5-byte stream gives end 7: two bytes are overwritten and
    // the vector grows by two.
    if (end > bytes_.size()) {
        bytes_.resize(end);
    }
    std::memcpy(bytes_.data() + position_, bytes.data(), bytes.size());
    position_ = end;
}

void ByteStream::WriteByte(std::uint8_t value) {
    Write(std::span<const std::uint8_t>(&value, 1));
}

std::size_t ByteStream::Read(std::span<std::uint8_t> out) {
    const std::size_t count = std::min(out.size(), bytes_.size() - position_);
    if (count > 0) {
        std::memcpy(out.data(), bytes_.data() + position_, count);
    }
    position_ += count;
    return count;
}

std::uint8_t ByteStream::ReadByte() {
    if (position_ >= bytes_.size()) {
        throw std::out_of_range("ByteStream: read past the end");
    }
    return bytes_[position_++];
}

}  // namespace Nexil
