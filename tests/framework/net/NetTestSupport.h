/*
 * Lets a single test thread play both ends of a TCP conversation. TcpFixture starts the Lua
 * client, LoopbackPeer accepts its connection, and frames made by MakeFrame go one way while
 * ReadFrame takes apart what the client sends. Client callbacks show up as text in the Lua list
 * `events`, which the tests read while PumpUntil runs the dispatcher. The usual order is therefore
 * to construct a peer, call ConnectTo, exchange bytes, pump, and then compare events.
 */
#pragma once
// Frames written byte by byte as the wire format describes them (independent of the client's
// own writer), a blocking loopback peer, and a fixture with a real VM whose script records
// what a TcpClient reports.

#include <gtest/gtest.h>
#include <poll.h>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/MainThreadDispatcher.h"
#include "engine/lua/Lua.h"
#include "framework/net/HashUtil.h"
#include "framework/net/lua_net.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The defaults give a well-formed frame. Setting `check` or `lengthField` overrides the computed
// value, which is how a damaged frame is made.
struct FrameSpec {
    std::uint16_t id = 1;
    Bytes body;
    std::uint16_t index = 0;
    bool zipped = false;
    std::uint16_t sequence = 0;
    std::optional<std::array<std::uint8_t, 16>> check;  // default: MD5 of the body
    std::optional<std::uint32_t> lengthField;           // default: 23 + body length
};

// Writes a 27-byte header and then the body: length (4 bytes), index (2), flag (1), sequence (2),
// check (16) and id (2). Numbers go out with the high byte first.
inline Bytes MakeFrame(const FrameSpec& f) {
    Bytes out;
    // The length does not count its own four bytes, so 23 is the rest of the header. The body
    // "hello" gives 28.
    const std::uint32_t length =
        f.lengthField.value_or(23 + static_cast<std::uint32_t>(f.body.size()));
    // Each cast keeps the low eight bits of the shifted value, so 28 is written as 00 00 00 1C.
    for (int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    out.push_back(static_cast<std::uint8_t>(f.index >> 8));
    out.push_back(static_cast<std::uint8_t>(f.index));
    // Sets the flag and nothing more; the caller has to supply a body that is already compressed.
    out.push_back(f.zipped ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(f.sequence >> 8));
    out.push_back(static_cast<std::uint8_t>(f.sequence));
    // The MD5 covers the body exactly as it is sent, which for a zipped frame means the compressed
    // bytes.
    const auto check = f.check.value_or(HashUtil::ComputeMD5(f.body));
    out.insert(out.end(), check.begin(), check.end());
    out.push_back(static_cast<std::uint8_t>(f.id >> 8));
    out.push_back(static_cast<std::uint8_t>(f.id));
    out.insert(out.end(), f.body.begin(), f.body.end());
    return out;
}

// Keeps the order of the parts, so several frames can be handed over in a single write.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One frame as the peer reads it.
struct SentFrame {
    std::uint32_t length = 0;
    std::uint16_t index = 0;
    std::uint8_t flag = 0;
    std::uint16_t sequence = 0;
    std::array<std::uint8_t, 16> check{};
    std::uint16_t id = 0;
    Bytes body;
};

// A loopback listener with one accepted connection, driven from the test thread. Every wait
// is bounded.
class LoopbackPeer {
  public:
    explicit LoopbackPeer(const std::string& address = "127.0.0.1", int backlog = 16,
                          int receiveBuffer = 0)
        : acceptor_(io_) {
        // Port 0 asks the system for a free port; Port() reads back which one it chose.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        if (receiveBuffer > 0) {
            // Inherited by the accepted socket; set before listen so the window stays small.
            acceptor_.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        }
        // The address reuse option has to be set before this call to have an effect on it.
        acceptor_.bind(endpoint);
        acceptor_.listen(backlog);
    }

    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

    bool Accept(std::chrono::milliseconds timeout = 5s) {
        // Waiting for a pending connection first keeps the blocking accept below within the
        // timeout.
        if (!WaitReadable(acceptor_.native_handle(), timeout)) {
            return false;
        }
        // Replaces the socket of an earlier Accept, which closes that connection.
        socket_ = std::make_unique<asio::ip::tcp::socket>(io_);
        acceptor_.accept(*socket_);
        // Small writes leave at once and are not held back to be merged, which matters when a test
        // sends a frame in pieces.
        socket_->set_option(asio::ip::tcp::no_delay(true));
        return true;
    }

    // Needs a successful Accept first. Blocks until all bytes are handed to the system and throws
    // if the connection fails.
    void Write(std::span<const std::uint8_t> bytes) {
        asio::write(*socket_, asio::buffer(bytes.data(), bytes.size()));
    }

    // Exactly `count` bytes, or throws on timeout or end of stream.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        Bytes out(count);
        std::size_t have = 0;
        // One deadline covers the whole read, so bytes trickling in do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (have < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(socket_->native_handle(), left)) {
                throw std::runtime_error("LoopbackPeer: read timed out");
            }
            asio::error_code ec;
            // A read may return fewer bytes than asked for, so each one continues where the last
            // stopped.
            have += socket_->read_some(asio::buffer(out.data() + have, count - have), ec);
            if (ec) {
                throw std::runtime_error("LoopbackPeer: " + ec.message());
            }
        }
        return out;
    }

    // Header and body are read separately, each with the full timeout, so the call can take up to
    // twice that long.
    SentFrame ReadFrame(std::chrono::milliseconds timeout = 5s) {
        const Bytes h = Read(27, timeout);
        SentFrame f;
        // The bytes are widened to unsigned 32 bits before shifting, because a byte of 0x80 or
        // more shifted by 24 as an int would reach the sign bit.
        f.length = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) |
                   (std::uint32_t{h[2]} << 8) | h[3];
        f.index = static_cast<std::uint16_t>((h[4] << 8) | h[5]);
        f.flag = h[6];
        f.sequence = static_cast<std::uint16_t>((h[7] << 8) | h[8]);
        std::copy(h.begin() + 9, h.begin() + 25, f.check.begin());
        f.id = static_cast<std::uint16_t>((h[25] << 8) | h[26]);
        // A length of 23 means an empty body. The test also keeps smaller values from wrapping
        // around in the unsigned subtraction.
        if (f.length > 23) {
            f.body = Read(f.length - 23, timeout);
        }
        return f;
    }

    // Reads until the client closes; returns what arrived, or nullopt on timeout.
    std::optional<Bytes> ReadToEnd(std::chrono::milliseconds timeout = 5s) {
        Bytes all;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(socket_->native_handle(), left)) {
                return std::nullopt;
            }
            std::array<std::uint8_t, 4096> chunk{};
            asio::error_code ec;
            const std::size_t n = socket_->read_some(asio::buffer(chunk), ec);
            // Appends before looking at the error, so whatever the last read delivered is kept; at
            // end of stream n is 0.
            all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            if (ec) {
                return all;  // end of stream (or reset)
            }
        }
    }

    // Does nothing before the first Accept, and errors while closing are ignored.
    void CloseConnection() {
        if (socket_) {
            asio::error_code ignored;
            socket_->close(ignored);
        }
    }

  private:
    // A timeout (0) and a poll error (-1) both count as not readable. A stream closed by the other
    // side does count as readable, so the read that follows can report the end.
    static bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
    }

    // Declared first so that it is destroyed last; the acceptor and the socket both refer to it.
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<asio::ip::tcp::socket> socket_;
};

// A VM with one client `client` whose handlers append to the Lua list `events`:
// "connect", "msg <id> <len> <index> <hex of body>", "err <text>".
class TcpFixture : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterLuaNet();
        // Makes the test thread the dispatcher's main thread, the same thread that later calls
        // RunPending.
        Engine::MainThreadDispatcher::BindMainThread();
        vm_ = std::make_unique<Engine::Lua::Vm>();
        // newClient is global so that a test can make further clients reporting to the same list.
        // The parentheses around gsub drop its second result, the number of replacements.
        Run(R"(
            events = {}
            local function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end
            function newClient()
                local c = Nexil.TcpClient()
                c.ConnectHandler = function() events[#events + 1] = 'connect' end
                c.ErrHandler = function(e) events[#events + 1] = 'err ' .. e end
                c.MsgHanderFunc = function(id, len, body, index)
                    events[#events + 1] = string.format('msg %d %d %d %s', id, len, index, hex(body))
                end
                return c
            end
            client = newClient()
        )");
    }

    void TearDown() override {
        // The client is disposed and collected while the VM still exists, since its handlers are
        // Lua functions.
        Run("client:Dispose() client = nil collectgarbage()");
        vm_.reset();
        EngineFixture::TearDown();
    }

    void Run(const std::string& code) { vm_->DoString(code, "test"); }
    // The result is always text, so tests compare with "true" or "2", and a nil value reads as
    // "nil".
    std::string Eval(const std::string& expression) {
        auto results = vm_->DoString("return tostring(" + expression + ")", "test");
        return results.empty() ? std::string() : results.front().AsString();
    }
    // Takes a snapshot with one Eval per entry. Lua counts from 1, so events[1] becomes element 0
    // of the vector.
    std::vector<std::string> Events() {
        const int count = std::stoi(Eval("#events"));
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i) {
            out.push_back(Eval("events[" + std::to_string(i) + "]"));
        }
        return out;
    }

    // Runs the dispatcher until `done` holds or five seconds pass.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Pending work runs before the first check, so even a zero timeout gives the
            // dispatcher one pass.
            Engine::MainThreadDispatcher::RunPending();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    bool PumpUntilEvents(std::size_t count) {
        // More events than asked for also satisfy this, so it does not show that nothing else
        // arrived.
        return PumpUntil([&] { return std::stoul(Eval("#events")) >= count; });
    }

    void ConnectTo(LoopbackPeer& peer, const std::string& host = "127.0.0.1") {
        Run("client:Connect('" + host + "', " + std::to_string(peer.Port()) + ")");
        // The peer accepts before the dispatcher is pumped for the connect event. `events` must be
        // empty at the start, because entry 1 is the one checked.
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(PumpUntilEvents(1));
        ASSERT_EQ(Eval("events[1]"), "connect");
    }

    // Sets the pull function to return `body` and sends it.
    void SendBody(std::uint32_t id, const std::string& luaBody, const std::string& msgLen) {
        // Both luaBody and msgLen are Lua source pasted into the script, so the announced length
        // can be an expression such as #b or deliberately differ from it. The closure keeps `b`
        // alive after the script ends.
        Run("local b = " + luaBody +
            " client.PullSendMsgFunc = function() return b end client:Send(" + std::to_string(id) +
            ", " + msgLen + ")");
    }

    // Must give the same lower-case digits as the script's '%02x'. The byte 0xAB splits into 10
    // and 11 and becomes "ab".
    static std::string Hex(const Bytes& bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (std::uint8_t b : bytes) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out;
    }
    // Builds the text that newClient's message handler records, so the two formats must change
    // together. Id 7 with body "hello" and index 3 gives "msg 7 5 3 68656c6c6f".
    static std::string MsgEvent(std::uint16_t id, const Bytes& body, std::uint16_t index) {
        return "msg " + std::to_string(id) + " " + std::to_string(body.size()) + " " +
               std::to_string(index) + " " + Hex(body);
    }

    Engine::Lua::Vm& vm() { return *vm_; }

  private:
    std::unique_ptr<Engine::Lua::Vm> vm_;
};

}  // namespace Nexil::Testing
