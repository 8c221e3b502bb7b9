// Reassembly of frames from byte pieces, without sockets.

#include "framework/net/TcpFrameReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/net/TcpError.h"
#include "tests/framework/net/FrameCases.h"

namespace Nexil::Testing {
namespace {

// Feeds byte pieces straight into a frame reader and compares the decoded messages with the frames
// they were built from. FeedAll passes the pieces to one reader in turn, so a frame may begin in
// one piece and end in a later one, and collects a Seen for each message. Broken input ends a Feed
// call with a TcpError, after the messages before it have been handed out.
struct Seen {
    std::int32_t id;
    Bytes body;
    std::uint16_t index;
    bool zipped;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> FeedAll(TcpFrameReader& reader, const std::vector<Bytes>& pieces) {
    std::vector<Seen> seen;
    for (const Bytes& piece : pieces) {
        reader.Feed(piece, [&](const MsgHeader& h, std::span<const std::uint8_t> body) {
            // The header reports the length of the body alone, without the 23 header bytes that
            // the length field on the wire includes.
            EXPECT_EQ(h.Msglen, static_cast<std::int32_t>(body.size()));
            seen.push_back({h.Msgid, Bytes(body.begin(), body.end()), h.Index, h.Msgziped});
        });
    }
    return seen;
}

TEST(TcpFrameReaderTest, EveryChunkingDecodesTheSameMessages) {
    const FrameStream stream = FrameStream::Make();
    std::vector<Seen> expected;
    for (const FrameSpec& f : stream.frames) {
        expected.push_back({f.id, f.body, f.index, false});
    }
    for (const Chunking& c : stream.Chunkings()) {
        SCOPED_TRACE(c.name);
        TcpFrameReader reader;
        EXPECT_EQ(FeedAll(reader, stream.Pieces(c)), expected);
        // A Msgid of -1 marks a reader that is between frames. Together with the two zero counts
        // it shows that the last frame was used up exactly.
        EXPECT_EQ(reader.Header().Msgid, -1);
        EXPECT_EQ(reader.PendingHeaderBytes(), 0u);
        EXPECT_EQ(reader.PendingBodyBytes(), 0u);
    }
}

TEST(TcpFrameReaderTest, FailuresStopTheRestOfThePiece) {
    const Bytes good1 = MakeFrame({.id = 1, .body = ToBytes("one")});
    const Bytes bad =
        MakeFrame({.id = 2, .body = ToBytes("two"), .check = std::array<std::uint8_t, 16>{}});
    const Bytes good3 = MakeFrame({.id = 3, .body = ToBytes("three")});
    struct Case {
        std::string name;
        Bytes stream;
        std::size_t delivered;
        std::string error;
    };
    // 22 is one less than the header bytes that the length field has to count, and 23 + 1025 is
    // one body byte over the limit. 0xFFFFFFFF has to be read as unsigned: taken as -1 it would be
    // reported as below 23.
    const std::vector<Case> cases = {
        {"check code mismatch", Concat({good1, bad, good3}), 1, "check error"},
        {"length field below 23", Concat({good1, MakeFrame({.lengthField = 22}), good3}), 1,
         "below 23"},
        {"body over the limit", Concat({good1, MakeFrame({.lengthField = 23 + 1025}), good3}), 1,
         "over the limit of 1024 bytes"},
        {"largest length field", Concat({MakeFrame({.lengthField = 0xFFFFFFFF})}), 0,
         "over the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpFrameReader reader(1024);
        std::vector<std::int32_t> ids;
        try {
            reader.Feed(c.stream, [&](const MsgHeader& h, auto) { ids.push_back(h.Msgid); });
            // Reached only when Feed returns without throwing.
            ADD_FAILURE() << "no failure";
        } catch (const TcpError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        // The messages before the broken frame were delivered, and the good frame behind it in the
        // same piece was not.
        EXPECT_EQ(ids.size(), c.delivered);
    }
}

TEST(TcpFrameReaderTest, BodyAtTheLimitPassesAndResetDropsAPartialFrame) {
    TcpFrameReader reader(1024);
    const Bytes atLimit = MakeFrame({.id = 5, .body = Bytes(1024, 0x42)});
    EXPECT_EQ(FeedAll(reader, {atLimit}).size(), 1u);

    // The header takes 27 bytes, the 4-byte length field and the 23 bytes it counts, so 40 bytes
    // leave 40 - 27 = 13 of the body.
    reader.Feed(std::span(atLimit).first(40), [](auto&&...) { FAIL(); });
    EXPECT_EQ(reader.PendingBodyBytes(), 13u);
    // Without the reset, the next frame would be swallowed as part of the 1011 body bytes still
    // owed to frame 5.
    reader.Reset();
    EXPECT_EQ(reader.Header().Msgid, -1);
    const auto seen = FeedAll(reader, {MakeFrame({.id = 6, .body = ToBytes("x")})});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 6);
}

}  // namespace
}  // namespace Nexil::Testing
