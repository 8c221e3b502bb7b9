/*
 * Next takes one frame at a time out of the caller's span, shortening the span as it goes, and
 * keeps incomplete parts in two streams between calls. The sign of header_.Msgid is the state:
 * negative while a header is being collected, otherwise a body. DecodeHeader switches to the body
 * state, and FinishFrame switches back once the sink has used the body view.
 */
#include "framework/net/TcpFrameReader.h"

#include <fmt/format.h>

#include <algorithm>

#include "framework/net/HashUtil.h"
#include "framework/net/MemoryStreamEx.h"
#include "framework/net/TcpError.h"

namespace Nexil {

namespace {
constexpr std::uint32_t kLengthAfterLengthField = MsgHeader::Len - 4;  // 23
}

TcpFrameReader::TcpFrameReader(std::size_t maxBodyLength) {
    SetMaxBodyLength(maxBodyLength);
}

void TcpFrameReader::SetMaxBodyLength(std::size_t maxBodyLength) {
    // The cap keeps the cast of the body length to the int32 Msglen in DecodeHeader from
    // overflowing.
    maxBodyLength_ = std::min<std::size_t>(maxBodyLength, 0x7FFFFFFF);
}

void TcpFrameReader::Reset() {
    headerStream_.Clear();
    bodyStream_.Clear();
    header_ = MsgHeader{};
}

bool TcpFrameReader::Next(std::span<const std::uint8_t>& bytes,
                          std::span<const std::uint8_t>& body) {
    // One header step and one body step per round; an empty body completes even when its header
    // used the last byte.
    for (;;) {
        if (header_.Msgid < 0) {
            if (bytes.empty()) {
                return false;
            }
            // With 10 header bytes held, missing is 17; a piece of 12 is then kept whole and
            // leaves 5 to wait for.
            const std::size_t missing = MsgHeader::Len - headerStream_.Length();
            if (bytes.size() < missing) {
                headerStream_.Write(bytes);
                bytes = {};
                return false;
            }
            if (headerStream_.Length() == 0) {
                DecodeHeader(bytes.first(MsgHeader::Len));  // whole in this piece: in place
            } else {
                headerStream_.Write(bytes.first(missing));
                DecodeHeader(headerStream_.Bytes());
                headerStream_.Clear();
            }
            bytes = bytes.subspan(missing);
        }
        const auto length = static_cast<std::size_t>(header_.Msglen);
        const std::size_t have = bodyStream_.Length();
        if (have == 0 && bytes.size() >= length) {
            body = bytes.first(length);  // whole in this piece: no copy
            bytes = bytes.subspan(length);
        } else if (have + bytes.size() >= length) {
            // For a 100-byte body with 60 bytes held, a 50-byte piece gives 40 and leaves 10 for
            // the next header.
            bodyStream_.Write(bytes.first(length - have));
            bytes = bytes.subspan(length - have);
            body = bodyStream_.Bytes();
        } else {
            bodyStream_.Write(bytes);
            bytes = {};
            return false;
        }
        const auto digest = HashUtil::ComputeMD5(body);
        // On a mismatch the header and any collected body stay as they are, so Reset has to come
        // before a new stream is fed.
        if (!std::equal(digest.begin(), digest.end(), header_.checkCode.begin())) {
            throw TcpError("check error");
        }
        return true;
    }
}

void TcpFrameReader::DecodeHeader(std::span<const std::uint8_t> bytes) {
    std::int32_t offset = 0;
    const std::uint32_t length = MemoryStreamEx::ReadUINT32(bytes, offset);
    // Checked before the subtraction, which is unsigned and would wrap to a huge body length.
    if (length < kLengthAfterLengthField) {
        headerStream_.Clear();
        throw TcpError(fmt::format("frame length field {} is below 23", length));
    }
    const std::uint32_t bodyLength = length - kLengthAfterLengthField;
    if (bodyLength > maxBodyLength_) {
        headerStream_.Clear();
        throw TcpError(fmt::format("frame body of {} bytes is over the limit of {} bytes",
                                   bodyLength, maxBodyLength_));
    }
    MsgHeader header;
    header.Msglen = static_cast<std::int32_t>(bodyLength);
    header.Index = MemoryStreamEx::ReadUINT16(bytes, offset);
    header.Msgziped = bytes[static_cast<std::size_t>(offset)] != 0;
    offset += 3;  // the flag, then the sequence value, which is not checked on receipt
    std::copy_n(bytes.begin() + offset, header.checkCode.size(), header.checkCode.begin());
    offset += static_cast<std::int32_t>(header.checkCode.size());
    // The id is 16 bits wide, so it cannot be mistaken for the negative state. header_ is assigned
    // last, so a refused header leaves it unchanged.
    header.Msgid = MemoryStreamEx::ReadUINT16(bytes, offset);
    header_ = header;
}

void TcpFrameReader::FinishFrame() {
    header_.Msgid = -1;
    bodyStream_.Clear();
}

}  // namespace Nexil
