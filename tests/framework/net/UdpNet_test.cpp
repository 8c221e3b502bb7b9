// The datagram endpoint on 127.0.0.1: a server and a client of ours, a client against a plain
// socket peer, text conversions both ways, and the socket's life (reopen, dispose).
#include <gtest/gtest.h>
#include <poll.h>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/lua/Lua.h"
#include "framework/net/UdpNet.h"
#include "framework/net/Utf8Text.h"
#include "framework/net/lua_udp_http.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using namespace std::chrono_literals;
using udp = asio::ip::udp;

// A plain socket on 127.0.0.1, read with bounded waits.
class Peer {
  public:
    // Port 0 lets the system pick a free port, which Port() then reads back.
    Peer() : socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
    std::int32_t Port() const { return socket_.local_endpoint().port(); }
    void SendTo(const std::string& bytes, std::int32_t port) {
        socket_.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                           static_cast<std::uint16_t>(port)));
    }
    // One datagram and its sender port; throws on timeout.
    std::pair<std::string, std::int32_t> Receive() {
        pollfd p{socket_.native_handle(), POLLIN, 0};
        // Covers a failed poll as well as a timeout. Without the wait, receive_from would block
        // forever when a datagram is missing.
        if (::poll(&p, 1, 5000) <= 0) {
            throw std::runtime_error("Peer: no datagram");
        }
        // Larger than any UDP payload, so a datagram is never cut off.
        std::string buffer(65536, '\0');
        udp::endpoint from;
        const std::size_t n = socket_.receive_from(asio::buffer(buffer), from);
        buffer.resize(n);
        return {buffer, from.port()};
    }

  private:
    asio::io_context io_;
    udp::socket socket_;
};

class UdpNetTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterLuaUdpHttp();
        // Receive callbacks are posted to the main thread, which for these tests is the one that
        // calls RunPending.
        Engine::MainThreadDispatcher::BindMainThread();
        vm_ = std::make_unique<Engine::Lua::Vm>();
        // An event reads text|address|port, so an empty datagram still leaves a visible
        // "|address|port".
        Run(R"(
            events = {}
            function onRecv(text, address, port)
                events[#events + 1] = string.format('%s|%s|%d', text, address, port)
            end
        )");
    }
    void TearDown() override {
        // The endpoints hold a Lua function of this VM, so they have to go before the VM does.
        endpoints_.clear();
        vm_.reset();
        EngineFixture::TearDown();
    }

    std::vector<std::string> Run(const std::string& code) {
        std::vector<std::string> out;
        for (const auto& v : vm_->DoString(code, "test")) {
            out.push_back(v.AsString());
        }
        return out;
    }
    // The tostring call lets booleans, numbers and nil come back through Run, which reads its
    // results as strings.
    std::string Eval(const std::string& e) { return Run("return tostring(" + e + ")").at(0); }
    std::size_t EventCount() { return std::stoul(Eval("#events")); }
    std::string Event(std::size_t i) { return Eval("events[" + std::to_string(i) + "]"); }

    UdpNet& NewEndpoint() {
        // Held by pointer, so the reference returned here stays valid when a later call makes the
        // vector grow.
        endpoints_.push_back(std::make_unique<UdpNet>());
        endpoints_.back()->RecvCallback = vm_->GetGlobal<decltype(UdpNet::RecvCallback)>("onRecv");
        return *endpoints_.back();
    }

    bool PumpUntilEvents(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Callbacks run only inside this loop, so events appear on the test's own thread and the
        // list cannot change between two checks. Returns false after 5 seconds, and at once when
        // enough events are already there.
        while (EventCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
            Engine::MainThreadDispatcher::RunPending();
        }
        return true;
    }

    std::unique_ptr<Engine::Lua::Vm> vm_;
    std::vector<std::unique_ptr<UdpNet>> endpoints_;
};

TEST_F(UdpNetTest, ServerReceivesTheClientsDatagramsAsAsciiInOrder) {
    UdpNet& server = NewEndpoint();
    UdpNet& client = NewEndpoint();
    EXPECT_FALSE(server.IsValid());
    // Opened on port 0, so the real port is known only after this call and is read with LocalPort.
    server.Server("127.0.0.1", 0);
    ASSERT_TRUE(server.IsValid());
    client.Client("127.0.0.1", server.LocalPort());
    const std::string from = "|127.0.0.1|" + std::to_string(client.LocalPort());

    client.Send("h\xC3\xA9");           // "hé": one '?' for the one character
    client.Send("");                    // a zero-length datagram is a message too
    client.Send("a\xF0\x9D\x84\x9E!");  // a character beyond 16 bits is still one '?'
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Event(1), "h?" + from);
    // The text is empty, so the event is nothing but the sender's part.
    EXPECT_EQ(Event(2), from);
    EXPECT_EQ(Event(3), "a?!" + from);

    EXPECT_THROW(server.Send("x"), std::runtime_error);  // not connected: no destination
    server.Dispose();
    client.Dispose();
    EXPECT_FALSE(server.IsValid());
    EXPECT_FALSE(client.IsValid());
}

TEST_F(UdpNetTest, ClientExchangesBytesWithAPlainPeer) {
    Peer peer;
    UdpNet& client = NewEndpoint();
    client.Client("127.0.0.1", peer.Port());

    client.Send("h\xC3\xA9");
    const auto [bytes, port] = peer.Receive();
    // Sending goes through ASCII, so the two bytes of the accented letter arrive as one '?'.
    // Receiving decodes UTF-8, as the events below show.
    EXPECT_EQ(bytes, std::string("h?"));
    EXPECT_EQ(port, client.LocalPort());

    const std::string from = "|127.0.0.1|" + std::to_string(peer.Port());
    peer.SendTo("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E", port);  // valid multi-byte text
    // The literal is split because a \x escape takes as many hex digits as follow it: in one
    // piece, the 'b' would become part of the escape.
    peer.SendTo(
        "a\xFF"
        "b\xE2\x82",
        port);  // invalid, then cut short
    peer.SendTo("", port);
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(Event(1), "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E" + from);
    // 0xFF can never occur in UTF-8 and becomes one replacement character. The two bytes at the
    // end start a three-byte character that never finishes, and they share one replacement.
    EXPECT_EQ(Event(2),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD" +
                  from);
    EXPECT_EQ(Event(3), from);
}

TEST_F(UdpNetTest, DisposeDropsDatagramsAlreadyPosted) {
    Peer peer;
    UdpNet& client = NewEndpoint();
    client.Client("127.0.0.1", peer.Port());
    client.Send("hi");
    // The client's own datagram is how the peer learns which port to answer.
    peer.SendTo("late", peer.Receive().second);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits without calling RunPending, so the datagram is received and posted but its callback
    // has not run yet.
    while (Engine::MainThreadDispatcher::PendingCount() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(Engine::MainThreadDispatcher::PendingCount(), 1u);
    // The callback is still queued here, so it has to notice the disposal when it runs and leave
    // the script alone.
    client.Dispose();
    Engine::MainThreadDispatcher::RunPending();
    EXPECT_EQ(EventCount(), 0u);
}

// Reopening closes the old socket: its port is free again at once.
TEST_F(UdpNetTest, ReopeningClosesTheOldSocket) {
    Peer peer;
    UdpNet& endpoint = NewEndpoint();
    // The first round replaces a client socket with a server socket, the second replaces one
    // client socket with another.
    for (int round = 0; round < 2; ++round) {
        endpoint.Client("127.0.0.1", peer.Port());
        const auto oldPort = static_cast<std::uint16_t>(endpoint.LocalPort());
        if (round == 0) {
            endpoint.Server("127.0.0.1", 0);
        } else {
            endpoint.Client("127.0.0.1", peer.Port());
        }
        ASSERT_TRUE(endpoint.IsValid());
        asio::io_context io;
        udp::socket probe(io, udp::v4());
        asio::error_code ec;
        // Binding fails with "address in use" while another socket still holds the port, so
        // success shows that the old one is closed.
        probe.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), oldPort), ec);
        EXPECT_FALSE(ec) << "round " << round << ": " << ec.message();
    }
}

TEST_F(UdpNetTest, ScriptSurfaceAndFailures) {
    std::vector<std::string> errors;
    Engine::Log::AddListener([&](const std::string& m, const std::string&, Engine::LogType t) {
        if (t == Engine::LogType::Error) {
            errors.push_back(m);
        }
    });
    Peer peer;
    const auto result = Run(R"(
        local u = Nexil.UdpNet()
        local out = { tostring(u:IsValid()), tostring(Nexil.UdpNet.BufSize) }
        out[#out + 1] = tostring(pcall(u.SetTimeout, u, 100, 100))  -- no socket yet
        u.RecvCallback = onRecv
        u:Client('127.0.0.1', )" +
                            std::to_string(peer.Port()) + R"()
        out[#out + 1] = tostring(u:IsValid())
        u:SetTimeout(200, 300)
        u:Send('ping')
        out[#out + 1] = tostring(pcall(u.Client, u, 'not an address', 1))
        u:Dispose()
        out[#out + 1] = tostring(u:IsValid())
        u:Server('not an address', 0)  -- logged, not raised
        out[#out + 1] = tostring(u:IsValid())
        u:Dispose()
        return table.concat(out, ' ')
    )");
    // In order: not valid before opening, BufSize, SetTimeout refused without a socket, valid
    // after Client, Client refused for a bad address, not valid after Dispose, and valid after the
    // failed Server call, which logs its error and returns normally.
    EXPECT_EQ(result.at(0), "false 100000 false true false false true");
    EXPECT_EQ(peer.Receive().first, "ping");
    // Only Server logs its failure. The failing Client call raised to the script, where pcall
    // caught it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("UdpNet.Server(not an address, 0)"), std::string::npos) << errors[0];
}

TEST(Utf8Text, DecodeReplacesEachInvalidSubpart) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // The surrogate and out-of-range rows give one replacement per byte. After 0xED the next byte
    // may be at most 0x9F, and after 0xF4 at most 0x8F, so the lead byte fails alone and the bytes
    // behind it are then lone continuation bytes.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {"\x80", r},                          // lone continuation byte
        {"\xC0\xAF", r + r},                  // overlong lead is invalid on its own
        {"\xE2\x82", r},                      // cut short: one replacement
        {"\xE2\x82x", r + "x"},               // the byte that broke the sequence starts anew
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xF0\x9D\x84", r},
    };
    for (const Case& c : cases) {
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
        EXPECT_EQ(Utf8Text::Decode(bytes), c.out) << c.in;
    }
    // One '?' stands for each character whatever its length, and the invalid 0xFF gets one too:
    // the accented letter, the euro sign, the four-byte character and 0xFF make four.
    EXPECT_EQ(Utf8Text::ToAscii("h\xC3\xA9 \xE2\x82\xAC\xF0\x9D\x84\x9E\xFF."), "h? ???.");
}

}  // namespace
}  // namespace Nexil::Testing
