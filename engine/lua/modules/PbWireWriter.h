/*
 * Encodes varints, tags, little-endian fixed-width numbers and length-prefixed data onto the end
 * of a string owned by the caller, which must outlive the writer. BeginLength and EndLength
 * bracket a body written in between by the other methods.
 */
#pragma once

// Appends wire-format primitives to a byte string.

#include <cstdint>
#include <cstring>
#include <string>

class PbWireWriter {
  public:
    explicit PbWireWriter(std::string& out) : out_(out) {}

    size_t Size() const { return out_.size(); }

    void WriteVarint(uint64_t v) {
        // Ten bytes hold the largest value: 64 bits in groups of seven.
        char buf[10];
        size_t n = 0;
        while (v >= 0x80) {
            buf[n++] = static_cast<char>(v | 0x80);
            v >>= 7;
        }
        buf[n++] = static_cast<char>(v);
        out_.append(buf, n);
    }

    void WriteTag(uint32_t number, uint32_t wireType) {
        // Widened before the shift so the top bits of number survive. Field 1 with wire type 2
        // gives 0x0A.
        WriteVarint(static_cast<uint64_t>(number) << 3 | wireType);
    }

    void WriteFixed32(uint32_t v) {
        char buf[4];
        for (char& c : buf) {
            c = static_cast<char>(v & 0xFF);
            v >>= 8;
        }
        out_.append(buf, 4);
    }

    void WriteFixed64(uint64_t v) {
        WriteFixed32(static_cast<uint32_t>(v));
        WriteFixed32(static_cast<uint32_t>(v >> 32));
    }

    void WriteBytes(const char* data, size_t size) {
        WriteVarint(size);
        out_.append(data, size);
    }

    // A length-delimited value whose size is known only afterwards: BeginLength reserves one
    // byte for the prefix, EndLength writes it and shifts the body when it needs more.
    size_t BeginLength() {
        out_.push_back('\0');
        return out_.size();
    }

    // Nested bodies must end innermost first: growing an inner prefix moves only bytes behind the
    // outer start, which therefore stays valid.
    void EndLength(size_t bodyStart) {
        size_t length = out_.size() - bodyStart;
        if (length < 0x80) {
            out_[bodyStart - 1] = static_cast<char>(length);
            return;
        }
        char buf[10];
        size_t n = 0;
        uint64_t v = length;
        while (v >= 0x80) {
            buf[n++] = static_cast<char>(v | 0x80);
            v >>= 7;
        }
        buf[n++] = static_cast<char>(v);
        // One prefix byte is already reserved, so a length of 300 (n = 2) moves the body by one.
        out_.insert(bodyStart, n - 1, '\0');
        std::memcpy(&out_[bodyStart - 1], buf, n);
    }

  private:
    std::string& out_;
};
