// Nexil.TcpClient driven from Lua against a loopback peer that writes and reads raw bytes.

#include "framework/net/TcpClient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "framework/net/ArrayPool.h"
#include "framework/net/ZipUtil.h"
#include "tests/framework/net/FrameCases.h"
#include "tests/framework/net/NetTestSupport.h"

namespace Nexil::Testing {
namespace {

// Drives the Lua-facing TCP client through script snippets while a loopback peer at the other end
// writes hand-built frames and reads back what the client sends. The client's handlers turn each
// outcome into a string in the Lua events list, and a test pumps the main thread until the list is
// long enough, then compares it with what it expects. The connect is an event too, so a test that
// waits for one message after connecting waits for two events.
class TcpClientTest : public TcpFixture {
  protected:
    // Used at the top of a loop or block, so that counts start again from zero and nothing
    // recorded for the previous client can satisfy the next wait.
    void NewClient() { Run("client:Dispose() client = newClient() events = {}"); }
    std::string Port(const LoopbackPeer& peer) { return std::to_string(peer.Port()); }
};

TEST_F(TcpClientTest, EveryChunkingOfTheStreamDeliversTheSameMessagesAfterTheConnect) {
    const FrameStream stream = FrameStream::Make();
    std::vector<std::string> expected = {"connect"};
    for (const FrameSpec& f : stream.frames) {
        expected.push_back(MsgEvent(f.id, f.body, f.index));
    }
    for (const Chunking& c : stream.Chunkings()) {
        SCOPED_TRACE(c.name);
        NewClient();
        // The peer is declared inside the loop, so each chunking gets its own listener and
        // connection and no bytes carry over from the previous one.
        LoopbackPeer peer;
        Run("client:Connect('127.0.0.1', " + Port(peer) + ")");
        ASSERT_TRUE(peer.Accept());
        // Written before the script saw the connect: it must still come first.
        for (const Bytes& piece : stream.Pieces(c)) {
            peer.Write(piece);
            std::this_thread::sleep_for(1ms);  // separate receives, most of the time
        }
        // The expected list already holds the connect, so its size is one more than the number of
        // frames.
        ASSERT_TRUE(PumpUntilEvents(expected.size()));
        EXPECT_EQ(Events(), expected);
        // An index of 0 leaves the stored value alone, so this is the last non-zero index in the
        // stream.
        EXPECT_EQ(Eval("Nexil.TcpClient.LastMsgIndex"), "4");
    }
}

TEST_F(TcpClientTest, CheckErrorDeliversEarlierFramesAndClosesTheSocket) {
    LoopbackPeer peer;
    ConnectTo(peer);
    // The explicit check value replaces the one that would match the body "two", so the frame is
    // well formed except for its check.
    const Bytes bad =
        MakeFrame({.id = 2, .body = ToBytes("two"), .check = std::array<std::uint8_t, 16>{1}});
    // One write carries all three frames, so the intact third frame may already be in the client's
    // hands when the second one fails. It must still be dropped.
    peer.Write(Concat({MakeFrame({.id = 1, .body = ToBytes("one")}), bad,
                       MakeFrame({.id = 3, .body = ToBytes("three")})}));
    // Connect, message 1 and the error make three events.
    ASSERT_TRUE(PumpUntilEvents(3));
    const auto events = Events();
    EXPECT_EQ(events[1], MsgEvent(1, ToBytes("one"), 0));
    EXPECT_EQ(events[2], "err TcpException: check error (at TcpClient.Receive)");
    ASSERT_TRUE(peer.ReadToEnd().has_value());  // the client closed its end
    // By now the socket is closed, so anything the client still had to report is already posted or
    // will never come. Running the queue once more shows that frame 3 was not delivered late.
    Engine::MainThreadDispatcher::RunPending();
    EXPECT_EQ(Events().size(), 3u);
}

TEST_F(TcpClientTest, ReceivedIndexBecomesTheIndexOfTheNextSentFrame) {
    LoopbackPeer peer;
    ConnectTo(peer);
    Run("client.PullSendMsgFunc = function() return 'x' end");
    // The second argument is the body length, which has to match the one byte that the pull
    // function returns.
    Run("client:Send(1, 1)");
    EXPECT_EQ(peer.ReadFrame().index, 0);

    peer.Write(MakeFrame({.id = 1, .index = 5}));
    peer.Write(MakeFrame({.id = 2, .index = 0}));  // 0 leaves the index alone
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Eval("Nexil.TcpClient.LastMsgIndex"), "5");
    // The assignment has to raise: pcall then returns false and the error, and select(2, ...)
    // picks the error. Had the assignment gone through, there would be no second value and the
    // result would be "nil".
    EXPECT_NE(Eval("select(2, pcall(function() Nexil.TcpClient.LastMsgIndex = 1 end))"), "nil");
    Run("client:Send(1, 1)");
    // The 5 from the first message survived the second one, whose index was 0.
    EXPECT_EQ(peer.ReadFrame().index, 5);
}

// SetParam takes a factor, an addend, _pm and _px. A step computes v = factor * _px + addend in
// wrapping 32-bit arithmetic, takes the remainder by _pm unless that is 0, and keeps the low 16
// bits as the next _px. With "3, 7, 0, 2" the steps give 3 * 2 + 7 = 13, 3 * 13 + 7 = 46 and 3 *
// 46 + 7 = 145.
TEST_F(TcpClientTest, RollingSequence) {
    struct Case {
        std::string name;
        std::string setParam;  // empty: the starting parameters
        std::uint16_t first;
        std::string fromGetParam;
        std::uint16_t afterGetParam;
    };
    // The extreme rows guard the arithmetic. 32768 * 65536 wraps to the most negative 32-bit
    // value, whose remainder by -1 overflows in C++ and so has to be handled apart. 65537 * 65535
    // is 2^32 - 1, which wraps to -1: the frame carries 0xFFFF, while GetParam returns the signed
    // -1. In the negative row the second step is 65531 - 7 = 65524, whose remainder by 100 is 24,
    // and the third is 24 - 7 = 17.
    const std::vector<Case> cases = {
        {"starting parameters", "", 0, "0", 0},
        {"_pm 0: no reduction", "3, 7, 0, 2", 13, "46", 145},
        {"_pm -1: always 0", "3, 7, -1, 2", 0, "0", 0},
        {"_pm -1 with the most negative v", "32768, 0, -1, 65536", 0, "0", 0},
        // v = -5: the remainder keeps its sign and travels as its low 16 bits; _px = 65531.
        {"negative value", "1, -7, 100, 2", 0xFFFB, "24", 17},
        {"wrapping product", "65537, 0, 0, 65535", 0xFFFF, "-1", 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewClient();
        LoopbackPeer peer;
        ConnectTo(peer);
        Run("client.PullSendMsgFunc = function() return '' end");
        if (!c.setParam.empty()) {
            Run("client:SetParam(" + c.setParam + ")");
        }
        Run("client:Send(1, 0)");
        EXPECT_EQ(peer.ReadFrame().sequence, c.first);
        // GetParam and Send advance the same sequence, so this value never appears in a frame and
        // the next frame carries the third step.
        EXPECT_EQ(Eval("client:GetParam()"), c.fromGetParam);  // consumes a step
        Run("client:Send(1, 0)");
        EXPECT_EQ(peer.ReadFrame().sequence, c.afterGetParam);
    }
}

TEST_F(TcpClientTest, SentFramesAreWholeInOrderAndChecked) {
    LoopbackPeer peer;
    ConnectTo(peer);
    // Bodies are pulled from the front of a queue, so a pull that came out of order, twice or not
    // at all would pair a frame with the wrong length or fill. The fill byte (i * 37 + round) %
    // 256 differs for all 30 bodies: i = 3 gives 112 to 114 over the three rounds and i = 10 gives
    // 115 to 117.
    Run(R"(
        queue = {}
        client.PullSendMsgFunc = function() return table.remove(queue, 1) end
        sizes = {0, 1, 5, 27, 1000, 65512, 4096, 3, 65000, 17}
        for round = 1, 3 do
            for i, n in ipairs(sizes) do
                local s = string.rep(string.char((i * 37 + round) % 256), n)
                queue[#queue + 1] = s
                client:Send(0x10000 + i, n)  -- only the low 16 bits travel
            end
        end
    )");
    // Must stay equal to the sizes table in the script above, since the expected length and body
    // of each frame are worked out from it.
    const std::vector<std::size_t> sizes = {0, 1, 5, 27, 1000, 65512, 4096, 3, 65000, 17};
    for (int round = 1; round <= 3; ++round) {
        for (std::size_t i = 1; i <= sizes.size(); ++i) {
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(i));
            const SentFrame f = peer.ReadFrame();
            // The length field counts 23 header bytes plus the body, so an empty body gives 23 and
            // the largest one, 65512 bytes, gives 65535.
            EXPECT_EQ(f.length, 23 + sizes[i - 1]);
            // The script sent 0x10000 + i, so reading back plain i shows that the upper bits were
            // cut off.
            EXPECT_EQ(f.id, i);
            EXPECT_EQ(f.flag, 0);
            EXPECT_EQ(f.body,
                      Bytes(sizes[i - 1], static_cast<std::uint8_t>((i * 37 + round) % 256)));
            EXPECT_EQ(f.check, HashUtil::ComputeMD5(f.body));
        }
    }
    EXPECT_EQ(Events().size(), 1u);  // no error
}

TEST_F(TcpClientTest, CompressedBodiesAreCheckedOverTheirCompressedBytes) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "compressed message " + std::to_string(i) + ";";
    }
    const Bytes plain = ToBytes(text);
    const Bytes packed = ZipUtil::GZipBytes(plain);
    struct Case {
        std::string name;
        FrameSpec frame;
        std::string expected;
    };
    // Damages one byte in the middle of the compressed data. The frame below gives no check of its
    // own, so the check matches the damaged bytes and the failure comes from decompression
    // instead.
    Bytes broken = packed;
    broken[broken.size() / 2] ^= 0x55;
    const std::vector<Case> cases = {
        {"check over the compressed bytes",
         {.id = 40, .body = packed, .index = 2, .zipped = true},
         MsgEvent(40, plain, 2)},
        {"check over the decompressed bytes",
         {.id = 40, .body = packed, .zipped = true, .check = HashUtil::ComputeMD5(plain)},
         "err TcpException: check error (at TcpClient.Receive)"},
        {"corrupt gzip", {.id = 40, .body = broken, .zipped = true}, "err DataException: ZipUtil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewClient();
        LoopbackPeer peer;
        ConnectTo(peer);
        peer.Write(MakeFrame(c.frame));
        ASSERT_TRUE(PumpUntilEvents(2));
        // Compares only as many characters as the case gives, because the text after "ZipUtil"
        // depends on the decompressor.
        EXPECT_EQ(Events()[1].substr(0, c.expected.size()), c.expected);
    }
}

TEST_F(TcpClientTest, CloseSocketWhileConnectingConnectedAndSending) {
    {
        // A listener whose accept queue is full drops the client's SYN: the connect stays
        // pending until the script abandons it.
        LoopbackPeer full("127.0.0.1", 0);
        asio::io_context io;
        asio::ip::tcp::socket filler(io);
        // This connection is never accepted, so it occupies the queue of the listener and leaves
        // no room for the client's own connect.
        filler.connect({asio::ip::make_address("127.0.0.1"), full.Port()});
        // Both calls run in one script, so the connect is abandoned before the main thread can
        // handle any result of it.
        Run("client:Connect('127.0.0.1', " + Port(full) + ") client:CloseSocket()");
        ASSERT_TRUE(PumpUntilEvents(1));
        EXPECT_EQ(Events()[0], "err TcpException: connect timeout (at TcpClient.Connect)");
    }
    {
        NewClient();
        LoopbackPeer first;
        ConnectTo(first);
        Run("client:CloseSocket()");
        ASSERT_TRUE(first.ReadToEnd().has_value());
        // If the old connection were still being read, this frame would show up as a message
        // between the two connects.
        first.Write(MakeFrame({.id = 1}));  // arrives at a closed socket
        LoopbackPeer second;
        Run("client:Connect('127.0.0.1', " + Port(second) + ")");
        ASSERT_TRUE(second.Accept());
        // The second connect is the proof that the client can be used again after CloseSocket. The
        // comparison below also rules out an error from the first connection.
        ASSERT_TRUE(PumpUntilEvents(2));
        EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "connect"}));  // silent end
    }
    {
        // The peer does not read and its window is tiny: the sends back up.
        NewClient();
        // Emptied first, so that the count below covers just the buffers returned by this block.
        ArrayPool<std::uint8_t>::Shared().Clear();
        LoopbackPeer slow("127.0.0.1", 16, 4096);
        ConnectTo(slow);
        // The 200 frames come to about 13 MB, far more than the small window takes in, so frames
        // are still waiting when CloseSocket runs at the end of the same script.
        Run(R"(
            local body = string.rep('s', 65000)
            client.PullSendMsgFunc = function() return body end
            for i = 1, 200 do client:Send(i, 65000) end
            client:CloseSocket()
        )");
        ASSERT_TRUE(PumpUntilEvents(2));
        EXPECT_EQ(Events()[1], "err TcpException: socket not valid (at TcpClient.Send)");
        // The frame in flight and those queued behind it all went back to the pool.
        EXPECT_EQ(ArrayPool<std::uint8_t>::Shared().CountInBucket(
                      ArrayPool<std::uint8_t>::GetQueueIndex(65536)),
                  51);
        Engine::MainThreadDispatcher::RunPending();
        // Many sends were cut off, yet they are reported as a single error.
        EXPECT_EQ(Events().size(), 2u);
    }
}

TEST_F(TcpClientTest, FramesThatCannotBeSentAreRefusedBeforeAnyByteLeaves) {
    struct Case {
        std::string name;
        std::string body;
        std::string msgLen;
        std::string error;
    };
    // Each row breaks one rule of Send: a body too long to frame, a pulled body that differs from
    // msgLen, a negative msgLen, or a pull function that raises. The limit of 65512 is 65535 less
    // the 23 header bytes that the length field also counts.
    const std::vector<Case> cases = {
        {"body over 65512 bytes", "string.rep('x', 65513)", "65513",
         "err TcpException: a body of 65513 bytes cannot be framed (at most 65512) (at "
         "TcpClient.Send)"},
        {"pull returns fewer bytes", "'abc'", "5",
         "err TcpException: PullSendMsgFunc returned 3 bytes, 5 expected (at TcpClient.Send)"},
        {"negative msgLen", "''", "-1",
         "err TcpException: msgLen -1 is negative (at TcpClient.Send)"},
        {"pull raises an error", "nil", "3", "err LuaException: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewClient();
        LoopbackPeer peer;
        ConnectTo(peer);
        // "nil" is a marker and not a body: this case needs a pull function that raises instead of
        // returning a value.
        if (c.body == "nil") {
            Run("client.PullSendMsgFunc = function() error('no body') end client:Send(1, 3)");
        } else {
            SendBody(1, c.body, c.msgLen);
        }
        ASSERT_TRUE(PumpUntilEvents(2));
        EXPECT_EQ(Events()[1].substr(0, c.error.size()), c.error);
        // Reading up to the end of the stream catches a header or partial body that left before
        // the error was noticed, which looking for a whole frame would miss.
        const auto received = peer.ReadToEnd();  // the error path closed the socket
        ASSERT_TRUE(received.has_value());
        EXPECT_TRUE(received->empty()) << received->size() << " bytes were sent";
    }
    // The largest body that fits is sent.
    NewClient();
    LoopbackPeer peer;
    ConnectTo(peer);
    SendBody(1, "string.rep('y', 65512)", "65512");
    // 23 + 65512 = 65535, the largest length this client sends.
    EXPECT_EQ(peer.ReadFrame().length, 0xFFFFu);
}

TEST_F(TcpClientTest, LengthFieldOverTheLimitFailsTheConnection) {
    EXPECT_EQ(Eval("client.MaxReceiveBodyLength"), std::to_string(16 * 1024 * 1024));
    LoopbackPeer peer;
    Run("client.MaxReceiveBodyLength = 1000");
    ConnectTo(peer);
    // Exactly at the limit, so it has to be delivered.
    peer.Write(MakeFrame({.id = 1, .body = Bytes(1000, 1)}));
    // The length field announces 1001 body bytes, but the frame brings none. The error must
    // therefore come from the header alone, without waiting for the body.
    peer.Write(MakeFrame({.id = 2, .lengthField = 23 + 1001}));
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Events()[1].substr(0, 9), "msg 1 100");
    EXPECT_EQ(Events()[2],
              "err TcpException: frame body of 1001 bytes is over the limit of 1000 bytes (at "
              "TcpClient.Receive)");
    EXPECT_TRUE(peer.ReadToEnd().has_value());
}

TEST_F(TcpClientTest, LuaErrorInTheMessageHandlerReturnsTheBufferAndTheConnectionGoesOn) {
    // Guards the list below, because a log listener may be called from a thread other than the
    // test's.
    std::mutex mutex;
    std::vector<std::string> logged;
    const auto listener = Engine::Log::AddListener(
        [&](const std::string& message, const std::string&, Engine::LogType type) {
            if (type == Engine::LogType::Exception) {
                std::lock_guard lock(mutex);
                logged.push_back(message);
            }
        });
    // The listener holds references to the mutex and the list. Declared after them, this guard is
    // destroyed first and removes the listener while both still exist, even when an ASSERT leaves
    // the test early.
    struct RemoveListener {
        Engine::Log::ListenerId id;
        ~RemoveListener() { Engine::Log::RemoveListener(id); }
    } removeListener{listener};
    LoopbackPeer peer;
    ConnectTo(peer);
    // Wraps the recording handler so that message 1 raises before it is recorded, while other
    // messages are recorded as before.
    Run(R"(
        local record = client.MsgHanderFunc
        client.MsgHanderFunc = function(id, ...)
            if id == 1 then error('handler broke') end
            record(id, ...)
        end
    )");
    auto& pool = ArrayPool<std::uint8_t>::Shared();
    pool.Clear();
    const int bucket = ArrayPool<std::uint8_t>::GetQueueIndex(128);
    peer.Write(MakeFrame({.id = 1, .body = Bytes(100, 7), .index = 9}));
    // A failed message adds no event, so the test waits for its buffer instead: the 100-byte body
    // comes from the 128 bucket, which was just emptied.
    ASSERT_TRUE(PumpUntil([&] { return pool.CountInBucket(bucket) == 1; }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("handler broke"), std::string::npos);
    }
    EXPECT_EQ(Eval("Nexil.TcpClient.LastMsgIndex"), "0");  // not taken from the failed message
    peer.Write(MakeFrame({.id = 2, .body = ToBytes("after"), .index = 3}));
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(Events()[1], MsgEvent(2, ToBytes("after"), 3));
    // The 5 bytes of "after" came from the 8 bucket and went back there once the handler had
    // returned normally.
    EXPECT_EQ(pool.CountInBucket(ArrayPool<std::uint8_t>::GetQueueIndex(8)), 1);
}

TEST_F(TcpClientTest, FailuresReachErrHandlerAndTheClientStaysUsable) {
    // With neither a pull function nor a socket, the missing function is the one reported. The
    // next line supplies it and so reaches the socket check. Both errors arrive as events and do
    // not raise in the script.
    Run("client:Send(1, 0)");
    Run("client.PullSendMsgFunc = function() return '' end client:Send(1, 0)");
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(Events()[0],
              "err TcpException: no PullSendMsgFunc to pull the body from (at TcpClient.Send)");
    EXPECT_EQ(Events()[1], "err TcpException: no socket (not connected) (at TcpClient.Send)");

    // The listener is gone when the inner block ends, which leaves a port number that nobody
    // listens on.
    std::string refusedPort;
    {
        LoopbackPeer gone;
        refusedPort = Port(gone);
    }
    Run("client:Connect('127.0.0.1', " + refusedPort + ")");
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Events()[2], "err SocketException: Connection refused (at TcpClient.Connect)");

    LoopbackPeer peer;
    Run("client:Connect('127.0.0.1', " + Port(peer) + ")");
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(PumpUntilEvents(4));
    peer.CloseConnection();
    ASSERT_TRUE(PumpUntilEvents(5));
    EXPECT_EQ(Events()[4], "err TcpException: server closed (at TcpClient.Receive)");

    LoopbackPeer again;
    Run("client:Connect('127.0.0.1', " + Port(again) + ")");
    ASSERT_TRUE(again.Accept());
    ASSERT_TRUE(PumpUntilEvents(6));
    // Unlike CloseSocket, which ends a live connection silently, DisConnect is reported with the
    // same error as a close by the server.
    Run("client:DisConnect()");
    ASSERT_TRUE(PumpUntilEvents(7));
    EXPECT_EQ(Events()[6], "err TcpException: server closed (at TcpClient.Receive)");

    // 70000 does not fit a 16-bit port. This is raised to the caller and not passed to the error
    // handler.
    EXPECT_NE(Eval("select(2, pcall(function() client:Connect('127.0.0.1', 70000) end))"), "nil");
}

TEST_F(TcpClientTest, IpV6AndAddressResolution) {
    EXPECT_EQ(Eval("client:GetIpV6('127.0.0.1')"), "127.0.0.1");
    EXPECT_EQ(Eval("Nexil.TcpClient.GetHostAddresses('127.0.0.1')"), "127.0.0.1");
    // Which of the two loopback addresses comes first depends on the host's resolver settings.
    const std::string localhost = Eval("client:GetIpV6('localhost')");
    EXPECT_TRUE(localhost == "127.0.0.1" || localhost == "::1") << localhost;

    std::unique_ptr<LoopbackPeer> peer;
    try {
        peer = std::make_unique<LoopbackPeer>("::1");
    } catch (const std::exception& e) {
        // The address checks above have already run at this point, so a host without IPv6 skips
        // just the connection part.
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    EXPECT_EQ(Eval("client:GetIpV6('::1')"), "::1");
    ConnectTo(*peer, "::1");
    peer->Write(MakeFrame({.id = 6, .body = ToBytes("v6"), .index = 1}));
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(Events()[1], MsgEvent(6, ToBytes("v6"), 1));
    SendBody(6, "'back'", "4");
    EXPECT_EQ(peer->ReadFrame().body, ToBytes("back"));
}

}  // namespace
}  // namespace Nexil::Testing
