#pragma once
// A growable in-memory byte stream with a length and a read/write position. Emptying it keeps
// its storage, so the TCP client's header and body streams never reallocate once grown.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Nexil {

class ByteStream {
  public:
    explicit ByteStream(std::size_t capacity = 0) { bytes_.reserve(capacity); }

    std::size_t Length() const { return bytes_.size(); }
    std::size_t Position() const { return position_; }
    std::size_t Capacity() const { return bytes_.capacity(); }
    void Seek(std::size_t position);
    // Length 0 and position 0; the storage stays.
    void Clear() {
        bytes_.clear();
        position_ = 0;
    }

    // Writes at the position (overwriting, then extending) and advances it.
    void Write(std::span<const std::uint8_t> bytes);
    void WriteByte(std::uint8_t value);
    // Reads up to out.size() bytes from the position; returns the count read.
    std::size_t Read(std::span<std::uint8_t> out);
    // Throws std::out_of_range at the end of the stream.
    std::uint8_t ReadByte();

    std::span<const std::uint8_t> Bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace Nexil
