/*
 * Builds one fixed byte stream with MakeFrame and splits the same bytes in different places, so a
 * reader can be checked against identical content however it arrives. Make records where each
 * frame ends, Chunkings derives its cut offsets from those ends, and Pieces turns one set of cuts
 * into the buffers to send. The offsets rest on MakeFrame's 27-byte header, so a change to the
 * header size has to be carried into Chunkings.
 */
#pragma once
// One stream of three frames (a body, an empty body, a longer body) cut into receives in the
// ways that matter to the reassembly.

#include <numeric>
#include <string>
#include <vector>

#include "tests/framework/net/NetTestSupport.h"

namespace Nexil::Testing {

struct Chunking {
    std::string name;
    std::vector<std::size_t> cuts;  // offsets where one receive ends and the next begins
};

struct FrameStream {
    std::vector<FrameSpec> frames;
    Bytes bytes;
    std::vector<std::size_t> ends;  // end offset of each frame

    static FrameStream Make() {
        FrameStream s;
        Bytes long_(300);
        // The byte counter wraps after 255, so long_[256] is 0 again and the body runs through all
        // byte values.
        std::iota(long_.begin(), long_.end(), std::uint8_t{0});
        s.frames = {FrameSpec{.id = 7, .body = ToBytes("hello"), .index = 3},
                    FrameSpec{.id = 0xFFFF, .body = {}, .index = 0},
                    FrameSpec{.id = 9, .body = long_, .index = 4}};
        for (const FrameSpec& f : s.frames) {
            const Bytes b = MakeFrame(f);
            s.bytes.insert(s.bytes.end(), b.begin(), b.end());
            // The size after each append is that frame's end: 27 + 5 = 32, then 59, then 59 + 327
            // = 386.
            s.ends.push_back(s.bytes.size());
        }
        return s;
    }

    std::vector<Chunking> Chunkings() const {
        std::vector<std::size_t> everyByte;
        // Starting at 1 and stopping before the size keeps empty pieces out: 385 cuts give 386
        // single bytes.
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            everyByte.push_back(i);
        }
        // With ends of 32, 59 and 386, the single cuts fall at 10, 42, 59, 86 and 186, and the
        // last case cuts at 32 and 59.
        return {
            {"whole", {}},
            {"one byte per receive", everyByte},
            {"first receive shorter than a header", {10}},
            {"several frames, ending inside a header", {ends[0] + 10}},
            {"ending where an empty body's header ends", {ends[0] + 27}},
            {"ending at a header's end", {ends[1] + 27}},
            {"ending inside a body", {ends[1] + 27 + 100}},
            {"ending at frame ends", {ends[0], ends[1]}},
        };
    }

    // Cuts must ascend and stay within the stream. N cuts give N + 1 pieces, so an empty list
    // yields the whole stream as one.
    std::vector<Bytes> Pieces(const Chunking& c) const {
        std::vector<Bytes> out;
        std::size_t start = 0;
        for (std::size_t cut : c.cuts) {
            out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                             bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            start = cut;
        }
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
        return out;
    }
};

}  // namespace Nexil::Testing
