#pragma once
// The receive side of the TCP frame format: a state machine fed with the bytes of the stream in
// whatever pieces they arrive. It collects the 27-byte big-endian header across pieces, then
// the body, checks the body's MD5 against the header's check code and hands each checked
// message to a sink. A body that lies whole inside one piece is checked and handed over in
// place; only a body split across pieces is collected in the body stream.
//
// Wire header: length (u32, = 23 + body length), index (u16), compressed flag (u8), sequence
// value (u16, ignored here), MD5 of the body (16 bytes), message id (u16).

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/net/ByteStream.h"
#include "framework/net/MsgHeader.h"

namespace Nexil {

class TcpFrameReader {
  public:
    static constexpr std::size_t kDefaultMaxBodyLength = 16 * 1024 * 1024;

    explicit TcpFrameReader(std::size_t maxBodyLength = kDefaultMaxBodyLength);

    // Parses `bytes`, calling sink(const MsgHeader&, std::span<const std::uint8_t> body) for
    // every checked frame, in order. A failure throws TcpError ("check error", a length field
    // below 23, a body over the limit) and ends the processing of these bytes; messages handed
    // over before it stay handed over. An exception from the sink ends it the same way.
    template <class Sink>
    void Feed(std::span<const std::uint8_t> bytes, Sink&& sink) {
        std::span<const std::uint8_t> body;
        while (Next(bytes, body)) {
            struct Finish {
                TcpFrameReader& reader;
                ~Finish() { reader.FinishFrame(); }
            } finish{*this};
            sink(static_cast<const MsgHeader&>(header_), body);
        }
    }

    // Forgets a partly received frame.
    void Reset();

    const MsgHeader& Header() const { return header_; }
    std::size_t MaxBodyLength() const { return maxBodyLength_; }
    // Capped at 2^31 - 1 (the body length is an int32).
    void SetMaxBodyLength(std::size_t maxBodyLength);
    // Bytes of the current frame held back for the next piece.
    std::size_t PendingHeaderBytes() const { return headerStream_.Length(); }
    std::size_t PendingBodyBytes() const { return bodyStream_.Length(); }

  private:
    // Consumes bytes until a checked frame is complete (true; `body` views it until
    // FinishFrame) or the bytes run out (false).
    bool Next(std::span<const std::uint8_t>& bytes, std::span<const std::uint8_t>& body);
    // `bytes`: the 27 header bytes.
    void DecodeHeader(std::span<const std::uint8_t> bytes);
    void FinishFrame();

    ByteStream headerStream_{MsgHeader::Len};
    ByteStream bodyStream_{4096};
    MsgHeader header_;
    std::size_t maxBodyLength_;
};

}  // namespace Nexil
