/*
 * Walks a byte buffer it does not own, decoding varints, little-endian fixed-width numbers and
 * length-prefixed spans. All reads share one position that moves forward on success, so SkipValue
 * and the typed reads can be mixed freely once a tag has been read with ReadVarint. The buffer
 * must outlive the reader and the spans ReadBytes hands out.
 */
#pragma once

// Bounds-checked reads of wire-format primitives. Every read reports failure instead of reading
// past the end, so callers can raise an error that names the offset.

#include <cstddef>
#include <cstdint>
#include <cstring>

class PbWireReader {
  public:
    PbWireReader(const char* data, size_t size)
        : begin_(reinterpret_cast<const uint8_t*>(data)), pos_(begin_), end_(begin_ + size) {}

    bool AtEnd() const { return pos_ >= end_; }
    size_t Offset() const { return static_cast<size_t>(pos_ - begin_); }
    size_t Remaining() const { return static_cast<size_t>(end_ - pos_); }
    const char* Current() const { return reinterpret_cast<const char*>(pos_); }

    // Seven bits per byte, lowest group first: AC 02 gives 0x2C | 2 << 7 = 300. The position is
    // committed only when the last byte is found, so a truncated varint leaves it unchanged.
    bool ReadVarint(uint64_t& value) {
        if (pos_ < end_ && *pos_ < 0x80) {
            value = *pos_++;
            return true;
        }
        uint64_t result = 0;
        const uint8_t* p = pos_;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end_) {
                return false;
            }
            uint8_t byte = *p++;
            result |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) {
                pos_ = p;
                value = result;
                return true;
            }
        }
        return false;  // more than ten bytes
    }

    bool ReadFixed32(uint32_t& value) {
        if (Remaining() < 4) {
            return false;
        }
        value = static_cast<uint32_t>(pos_[0]) | static_cast<uint32_t>(pos_[1]) << 8 |
                static_cast<uint32_t>(pos_[2]) << 16 | static_cast<uint32_t>(pos_[3]) << 24;
        pos_ += 4;
        return true;
    }

    bool ReadFixed64(uint64_t& value) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        // Checking all eight bytes up front means neither half can fail, so a short input never
        // consumes just the low word.
        if (Remaining() < 8) {
            return false;
        }
        ReadFixed32(lo);
        ReadFixed32(hi);
        value = static_cast<uint64_t>(hi) << 32 | lo;
        return true;
    }

    // A length prefix and the bytes it covers.
    bool ReadBytes(const char*& data, size_t& size) {
        uint64_t length = 0;
        const uint8_t* start = pos_;
        // The length is compared as 64 bits before the cast to size_t, so a huge prefix cannot
        // wrap to a small size. On failure the prefix is given back as well.
        if (!ReadVarint(length) || length > Remaining()) {
            pos_ = start;
            return false;
        }
        data = reinterpret_cast<const char*>(pos_);
        size = static_cast<size_t>(length);
        pos_ += size;
        return true;
    }

    bool Skip(size_t n) {
        if (n > Remaining()) {
            return false;
        }
        pos_ += n;
        return true;
    }

    // Skips one value of the wire type whose tag was just read. Groups nest, bounded by `depth`.
    bool SkipValue(uint32_t wireType, uint32_t number, int depth = 0) {
        uint64_t v = 0;
        const char* d = nullptr;
        size_t n = 0;
        switch (wireType) {
            case 0:
                return ReadVarint(v);
            case 1:
                return Skip(8);
            case 2:
                return ReadBytes(d, n);
            case 3:
                if (depth >= kMaxGroupDepth) {
                    return false;
                }
                while (ReadVarint(v)) {
                    uint32_t wt = static_cast<uint32_t>(v & 7);
                    uint64_t num = v >> 3;
                    if (wt == 4) {
                        return num == number;
                    }
                    if (num == 0 || !SkipValue(wt, static_cast<uint32_t>(num), depth + 1)) {
                        return false;
                    }
                }
                return false;
            case 5:
                return Skip(4);
            default:
                return false;
        }
    }

    static constexpr int kMaxGroupDepth = 100;

  private:
    const uint8_t* begin_;
    const uint8_t* pos_;
    const uint8_t* end_;
};
