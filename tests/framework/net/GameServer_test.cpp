// nexil-devserver's game-server mode against Nexil.TcpClient, with protobuf bodies encoded and
// decoded in Lua by "pb".

#include "tools/devserver/GameServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/lua/modules/LuaModules.h"
#include "tests/framework/net/NetTestSupport.h"

namespace Nexil::Testing {
namespace {

// Keeps the script, the client and the game server in one process. Messages are decoded into the
// Lua list `decoded`, while `events` keeps the order in which things happened.
class GameServerTest : public TcpFixture {
  protected:
    void SetUp() override {
        TcpFixture::SetUp();
        std::ifstream in(NEXIL_GAME_PROTO_SET, std::ios::binary);
        const std::string schema{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(schema.empty());
        vm().RegisterBuiltin("pb", luaopen_pb);
        vm().SetGlobal("schema", schema);
        // Replaces the handler set by TcpFixture, so a message is logged as just 'msg <id>' and
        // its fields go to `decoded`. An id missing from `names` cannot be decoded here. In send,
        // the closure keeps the encoded body for the client to pull, and #body is the length
        // announced for it.
        Run(R"(
            pb = require 'pb'
            assert(pb.load(schema))
            P = 'nexil.devserver.'
            decoded = {}
            local names = {[1002] = 'LoginResp', [1004] = 'EchoResp', [1005] = 'PushNotice'}
            client.MsgHanderFunc = function(id, len, body, index)
                local m = pb.decode(P .. names[id], body)
                m.id, m.index = id, index
                decoded[#decoded + 1] = m
                events[#events + 1] = 'msg ' .. id
            end
            function send(id, type, fields)
                local body = pb.encode(P .. type, fields)
                client.PullSendMsgFunc = function() return body end
                client:Send(id, #body)
            end
        )");
        port_ = server_.Start();
    }
    // The base class disposes the client first, so the server is stopped after its peer has gone.
    void TearDown() override {
        TcpFixture::TearDown();
        server_.Stop();
    }
    // Expects an empty `events` list, because it checks that entry 1 is the connect event.
    void Connect() {
        Run("client:Connect('127.0.0.1', " + std::to_string(port_) + ")");
        ASSERT_TRUE(PumpUntilEvents(1));
        ASSERT_EQ(Eval("events[1]"), "connect");
    }

    DevServer::GameServer server_;
    int port_ = 0;
};

TEST_F(GameServerTest, LoginEchoAndCompressedPush) {
    Connect();
    Run("send(1001, 'LoginReq', {account = 'alice', token = 't'})");
    // The three events are the connect, the login response and the push that follows it.
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Eval("decoded[1].code"), "0");
    EXPECT_EQ(Eval("decoded[1].name"), "alice");
    EXPECT_EQ(Eval("decoded[1].index"), "1");
    EXPECT_EQ(Eval("decoded[2].id"), "1005");  // arrived gzip-compressed
    EXPECT_EQ(Eval("decoded[2].text"), "welcome, alice");
    EXPECT_EQ(Eval("Nexil.TcpClient.LastMsgIndex"), "2");

    // Fifteen thousand characters of text make the echo a much larger message than the login.
    Run("send(1003, 'EchoReq', {text = string.rep('echo ', 3000), seq = 42})");
    ASSERT_TRUE(PumpUntilEvents(4));
    EXPECT_EQ(Eval("decoded[3].text == string.rep('echo ', 3000)"), "true");
    EXPECT_EQ(Eval("decoded[3].seq"), "42");

    server_.PushNotice("from the server");
    ASSERT_TRUE(PumpUntilEvents(5));
    EXPECT_EQ(Eval("decoded[4].text"), "from the server");
    // Only the login and the echo request were sent by the client; the pushes travel the other
    // way.
    EXPECT_EQ(server_.FramesReceived(), 2);
    EXPECT_EQ(server_.CheckFailures(), 0);
}

TEST_F(GameServerTest, BadCheckCodeAndCloseOnRequest) {
    Connect();
    // The command itself produces no event. It spoils the reply to the echo request after it, so
    // the second event is the check error and not a message.
    Run("send(1006, 'ServerCommand', {action = 'BAD_CHECK'})");
    Run("send(1003, 'EchoReq', {text = 'x'})");
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(Events()[1], "err TcpException: check error (at TcpClient.Receive)");

    // Emptying the list lets Connect find its event at index 1 again, this time with a client that
    // has already failed once.
    Run("events = {}");
    Connect();
    Run("send(1006, 'ServerCommand', {action = 'PUSH', text = 'bye soon'})");
    Run("send(1006, 'ServerCommand', {action = 'CLOSE'})");
    // The order matters: the pushed message has to be delivered before the close is reported as an
    // error.
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Events()[1], "msg 1005");
    EXPECT_EQ(Events()[2], "err TcpException: server closed (at TcpClient.Receive)");
}

// Uses a bare socket because the frame has to carry a check value that does not belong to its
// body.
TEST_F(GameServerTest, ServerClosesAConnectionThatSendsABadCheckCode) {
    asio::io_context io;
    asio::ip::tcp::socket raw(io);
    raw.connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port_)});
    // Giving `check` explicitly stops MakeFrame from using the MD5 of "zz".
    asio::write(raw,
                asio::buffer(MakeFrame(
                    {.id = 1003, .body = ToBytes("zz"), .check = std::array<std::uint8_t, 16>{}})));
    std::array<std::uint8_t, 16> buffer{};
    asio::error_code ec;
    raw.read_some(asio::buffer(buffer), ec);  // blocks until the server closes
    // End of file means an orderly close; a reset connection would give a different error code.
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_EQ(server_.CheckFailures(), 1);
    // A separate temporary server is used, so the running server_ keeps its state.
    EXPECT_THROW(DevServer::GameServer().Start("10.1.2.3"), std::runtime_error);
}

}  // namespace
}  // namespace Nexil::Testing
