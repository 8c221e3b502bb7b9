#include "framework/net/TcpClient.h"

#include <fmt/format.h>
#include <asio/ip/host_name.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/StateReset.h"
#include "engine/lua/LuaException.h"
#include "framework/net/ArrayPool.h"
#include "framework/net/HashUtil.h"
#include "framework/net/MemoryStreamEx.h"
#include "framework/net/MsgHeader.h"
#include "framework/net/NetWorkers.h"
#include "framework/net/TcpError.h"
#include "framework/net/TcpFrameReader.h"
#include "framework/net/ZipUtil.h"

namespace Nexil {

namespace {

using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

ArrayPool<std::uint8_t>& Pool() {
    return ArrayPool<std::uint8_t>::Shared();
}

std::uint16_t g_lastMsgIndex = 0;  // main thread only

void RegisterReset() {
    static std::once_flag once;
    std::call_once(
        once, [] { Engine::StateReset::Register("Nexil::TcpClient", [] { g_lastMsgIndex = 0; }); });
}

std::string FailureText(std::string_view kind, std::string_view message, std::string_view where) {
    return fmt::format("{}: {} (at {})", kind, message, where);
}
std::string OwnFailure(std::string_view message, std::string_view where) {
    return FailureText("TcpException", message, where);
}
std::string SocketFailure(const std::error_code& ec, std::string_view where) {
    return FailureText("SocketException", ec.message(), where);
}

bool SupportsIpv6() {
    static const bool supported = [] {
        tcp::socket probe(NetWorkers::Context());
        asio::error_code ec;
        probe.open(tcp::v6(), ec);
        return !ec;
    }();
    return supported;
}

// Resolution without AI_ADDRCONFIG, so loopback-only hosts still resolve "::1".
tcp::resolver::results_type Resolve(const std::string& host, asio::error_code& ec) {
    tcp::resolver resolver(NetWorkers::Context());
    return resolver.resolve(host, "0", tcp::resolver::numeric_service, ec);
}

// A received message on its way to the main thread.
struct Message {
    std::int32_t id = 0;
    std::uint16_t index = 0;
    std::size_t length = 0;
    bool pooled = false;  // the buffer goes back to the pool after delivery
    Bytes buffer;
};

struct Frame {
    Bytes buffer;  // pooled; holds the frame at its start
    std::size_t length = 0;
    std::size_t sent = 0;
};

// One socket and the frames queued for it; a reconnect makes a new one, so nothing queued for
// an old connection ever reaches a new one.
struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::deque<Frame> sendQueue;  // the front frame is being written
};

}  // namespace

struct TcpClient::Link : std::enable_shared_from_this<Link> {
    explicit Link(asio::io_context& context) : io(context), recvBuffer(STREAM_BUFF_LEN) {}

    asio::io_context& io;
    TcpClient* owner = nullptr;  // main thread only; null once the client is gone

    // Guards `current` and every call on a connection's socket (asio sockets are not safe for
    // concurrent calls). Taken after receiveMutex, never before it.
    std::mutex socketMutex;
    std::shared_ptr<Connection> current;

    // Guards the receive buffer and frame state: an old connection's last completion may still
    // be running when a reconnect starts receiving.
    std::mutex receiveMutex;
    std::vector<std::uint8_t> recvBuffer;
    TcpFrameReader reader{DefaultMaxReceiveBodyLength};

    bool IsCurrent(const std::shared_ptr<Connection>& conn) {
        std::lock_guard lock(socketMutex);
        return current == conn;
    }

    // Closes and forgets `conn` if it is still the client's socket (a failure of an older
    // connection must not close a newer one).
    void Forget(const std::shared_ptr<Connection>& conn) {
        std::lock_guard lock(socketMutex);
        if (conn != nullptr && current == conn) {
            asio::error_code ignored;
            current->socket.close(ignored);
            current.reset();
        }
    }

    void ForgetCurrent() {
        std::lock_guard lock(socketMutex);
        if (current != nullptr) {
            asio::error_code ignored;
            current->socket.close(ignored);
            current.reset();
        }
    }

    void PostError(std::string text) {
        Engine::MainThreadDispatcher::Post([self = shared_from_this(), text = std::move(text)] {
            if (self->owner != nullptr && self->owner->ErrHandler) {
                auto handler = self->owner->ErrHandler;  // the handler may Dispose the client
                handler(text);
            }
        });
    }

    // The error path of a socket operation.
    void Fail(const std::shared_ptr<Connection>& conn, std::string text) {
        Forget(conn);
        PostError(std::move(text));
    }

    // The error path of a script call.
    void FailCurrent(std::string text) {
        ForgetCurrent();
        PostError(std::move(text));
    }

    void OnConnected(const std::shared_ptr<Connection>& conn, const asio::error_code& ec) {
        if (!IsCurrent(conn)) {
            // Abandoned by CloseSocket (or a new Connect) before it completed.
            PostError(OwnFailure("connect timeout", "TcpClient.Connect"));
            return;
        }
        if (ec) {
            Fail(conn, SocketFailure(ec, "TcpClient.Connect"));
            return;
        }
        // Posted before the first receive starts, so it runs before any message.
        Engine::MainThreadDispatcher::Post([self = shared_from_this()] {
            if (self->owner != nullptr && self->owner->ConnectHandler) {
                auto handler = self->owner->ConnectHandler;
                handler();
            }
        });
        std::lock_guard receiving(receiveMutex);
        StartReceive(conn);
    }

    // Caller holds receiveMutex. Exactly one receive is outstanding per connection.
    void StartReceive(const std::shared_ptr<Connection>& conn) {
        std::lock_guard lock(socketMutex);
        if (current != conn) {
            return;
        }
        conn->socket.async_read_some(
            asio::buffer(recvBuffer),
            [self = shared_from_this(), conn](const asio::error_code& ec, std::size_t count) {
                self->OnReceived(conn, ec, count);
            });
    }

    void OnReceived(const std::shared_ptr<Connection>& conn, const asio::error_code& ec,
                    std::size_t count) {
        std::lock_guard receiving(receiveMutex);
        if (!IsCurrent(conn)) {
            return;  // closed by the client: stop silently
        }
        if (ec == asio::error::eof || (!ec && count == 0)) {
            Fail(conn, OwnFailure("server closed", "TcpClient.Receive"));
            return;
        }
        if (ec) {
            Fail(conn, SocketFailure(ec, "TcpClient.Receive"));
            return;
        }
        // The messages of one receive travel to the main thread as one posted action.
        std::vector<Message> messages;
        std::string failure;
        try {
            reader.Feed(std::span<const std::uint8_t>(recvBuffer.data(), count),
                        [&](const MsgHeader& header, std::span<const std::uint8_t> body) {
                            messages.push_back(Prepare(header, body));
                        });
        } catch (const TcpError& e) {
            failure = OwnFailure(e.what(), "TcpClient.Receive");
        } catch (const std::exception& e) {
            failure = FailureText("DataException", e.what(), "TcpClient.Receive");
        }
        if (!messages.empty()) {
            Engine::MainThreadDispatcher::Post(
                [self = shared_from_this(), messages = std::move(messages)]() mutable {
                    self->Deliver(messages);
                });
        }
        if (!failure.empty()) {
            Fail(conn, std::move(failure));  // after the messages decoded before it
            return;
        }
        StartReceive(conn);
    }

    // Worker thread, under receiveMutex: a checked message in a buffer of its own.
    Message Prepare(const MsgHeader& header, std::span<const std::uint8_t> body) {
        Message m{header.Msgid, header.Index, 0, false, {}};
        if (header.Msgziped) {
            m.buffer = ZipUtil::UnGZipBytes(body, reader.MaxBodyLength());
            m.length = m.buffer.size();
        } else {
            m.length = body.size();
            m.pooled = true;
            m.buffer = Pool().Rent(static_cast<std::int32_t>(m.length));
            if (m.length > 0) {
                std::memcpy(m.buffer.data(), body.data(), m.length);
            }
        }
        return m;
    }

    // Main thread.
    void Deliver(std::vector<Message>& messages) {
        for (Message& m : messages) {
            try {
                Deliver(m);
            } catch (const std::exception& e) {
                // As the dispatcher does for a failing action; the next message still runs.
                Engine::Log::Exception(
                    fmt::format("TcpClient: MsgHanderFunc failed: {}", e.what()));
            }
        }
    }

    void Deliver(Message& m) {
        // The buffer goes back to the pool also when the handler raises a Lua error.
        struct GiveBack {
            Message& m;
            ~GiveBack() {
                if (m.pooled) {
                    Pool().Return(std::move(m.buffer));
                }
            }
        } giveBack{m};
        if (owner != nullptr && owner->MsgHanderFunc) {
            const Engine::Lua::FunctionRef handler = owner->MsgHanderFunc;
            handler.CallCustomTcpCallback(m.id, static_cast<std::int64_t>(m.length), m.buffer,
                                          m.index);
        }
        if (m.index != 0) {
            g_lastMsgIndex = m.index;
        }
    }

    // Main thread. False (buffer kept) when there is no socket.
    bool Enqueue(Bytes& buffer, std::size_t length) {
        std::lock_guard lock(socketMutex);
        if (current == nullptr) {
            return false;
        }
        current->sendQueue.push_back(Frame{std::move(buffer), length, 0});
        if (current->sendQueue.size() == 1) {
            StartWrite(current);
        }
        return true;
    }

    // Caller holds socketMutex. One write outstanding per connection keeps frames whole and
    // in order; it gathers every queued frame (up to a bound), so frames queued while a write
    // was in flight leave in one system call.
    void StartWrite(const std::shared_ptr<Connection>& conn) {
        constexpr std::size_t kMaxGather = 64;
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(std::min(conn->sendQueue.size(), kMaxGather));
        for (const Frame& frame : conn->sendQueue) {
            if (buffers.size() == kMaxGather) {
                break;
            }
            buffers.emplace_back(frame.buffer.data() + frame.sent, frame.length - frame.sent);
        }
        conn->socket.async_write_some(buffers, [self = shared_from_this(), conn](
                                                   const asio::error_code& ec, std::size_t count) {
            self->OnWritten(conn, ec, count);
        });
    }

    void OnWritten(const std::shared_ptr<Connection>& conn, const asio::error_code& ec,
                   std::size_t count) {
        std::vector<Bytes> done;
        std::string failure;
        {
            std::lock_guard lock(socketMutex);
            std::size_t left = count;
            while (left > 0 && !conn->sendQueue.empty()) {
                Frame& frame = conn->sendQueue.front();
                const std::size_t taken = std::min(left, frame.length - frame.sent);
                frame.sent += taken;
                left -= taken;
                if (frame.sent < frame.length) {
                    break;
                }
                done.push_back(std::move(frame.buffer));
                conn->sendQueue.pop_front();
            }
            const bool isCurrent = current == conn;
            const bool failed = ec || count == 0;
            if (failed) {
                failure = !isCurrent ? OwnFailure("socket not valid", "TcpClient.Send")
                          : ec       ? SocketFailure(ec, "TcpClient.Send")
                                     : OwnFailure("socket send buffer full", "TcpClient.Send");
            }
            if (!failed && isCurrent) {
                if (!conn->sendQueue.empty()) {
                    StartWrite(conn);  // what is left, and what was queued meanwhile
                }
            } else {
                // Frames queued behind a failure or a close never reach the socket.
                for (Frame& f : conn->sendQueue) {
                    done.push_back(std::move(f.buffer));
                }
                conn->sendQueue.clear();
            }
        }
        for (Bytes& b : done) {
            Pool().Return(std::move(b));
        }
        if (!failure.empty()) {
            Fail(conn, std::move(failure));
        }
    }
};

TcpClient::TcpClient() : link_(std::make_shared<Link>(NetWorkers::Context())) {
    RegisterReset();
    link_->owner = this;
}

TcpClient::~TcpClient() {
    link_->owner = nullptr;
    CloseSocket();
}

void TcpClient::Connect(const std::string& iporhost, std::int32_t port, bool disableNagle) {
    if (port < 0 || port > 65535) {
        throw std::out_of_range(fmt::format("port: must be 0..65535, got {}", port));
    }
    CloseSocket();
    const std::string address = ResolveAddress(iporhost);
    {
        // A new stream starts on a frame boundary: a frame cut by the old connection is gone.
        std::lock_guard receiving(link_->receiveMutex);
        link_->reader.Reset();
    }
    const asio::ip::address ip = asio::ip::make_address(address);
    auto conn = std::make_shared<Connection>(link_->io);
    conn->socket.open(ip.is_v6() ? tcp::v6() : tcp::v4());
    if (disableNagle) {
        conn->socket.set_option(tcp::no_delay(true));
    }
    std::lock_guard lock(link_->socketMutex);
    link_->current = conn;
    conn->socket.async_connect(
        tcp::endpoint(ip, static_cast<std::uint16_t>(port)),
        [link = link_, conn](const asio::error_code& ec) { link->OnConnected(conn, ec); });
}

void TcpClient::Send(std::uint32_t msgid, std::int32_t msgLen) {
    if (msgLen < 0) {
        link_->FailCurrent(
            OwnFailure(fmt::format("msgLen {} is negative", msgLen), "TcpClient.Send"));
        return;
    }
    if (msgLen > MaxSendBodyLength) {
        // The 16-bit length field would be cut and the server would lose the stream.
        link_->FailCurrent(
            OwnFailure(fmt::format("a body of {} bytes cannot be framed (at most {})", msgLen,
                                   MaxSendBodyLength),
                       "TcpClient.Send"));
        return;
    }
    const std::int32_t buffLen = msgLen + MsgHeader::Len;
    Bytes buffer = Pool().Rent(buffLen);
    try {
        const std::span<std::uint8_t> frame(buffer);
        std::int32_t offset = 0;
        MemoryStreamEx::WriteUINT32(frame, static_cast<std::uint32_t>(buffLen - 4) & 0xFFFF,
                                    offset);
        MemoryStreamEx::WriteUINT16(frame, g_lastMsgIndex, offset);
        MemoryStreamEx::WriteByte(frame, 0, offset);
        MemoryStreamEx::WriteUINT16(frame, static_cast<std::uint32_t>(GetParam()) & 0xFFFF, offset);
        offset = 25;  // 9..24: the check code, once the body is in
        MemoryStreamEx::WriteUINT16(frame, msgid, offset);
        if (!PullSendMsgFunc) {
            throw TcpError("no PullSendMsgFunc to pull the body from");
        }
        const Engine::Lua::FunctionRef pull = PullSendMsgFunc;
        const std::size_t copied =
            pull.FillSendMsgHack(frame, MsgHeader::Len, static_cast<std::size_t>(msgLen));
        if (copied < static_cast<std::size_t>(msgLen)) {
            // The rest of the frame would be whatever an earlier message left in the buffer.
            throw TcpError(
                fmt::format("PullSendMsgFunc returned {} bytes, {} expected", copied, msgLen));
        }
        const auto digest =
            HashUtil::ComputeMD5(frame.subspan(MsgHeader::Len, static_cast<std::size_t>(msgLen)));
        std::copy(digest.begin(), digest.end(), frame.begin() + 9);
        if (!link_->Enqueue(buffer, static_cast<std::size_t>(buffLen))) {
            throw TcpError("no socket (not connected)");
        }
    } catch (const Engine::Lua::LuaException& e) {
        Pool().Return(std::move(buffer));
        link_->FailCurrent(FailureText("LuaException", e.what(), "TcpClient.Send"));
    } catch (const TcpError& e) {
        Pool().Return(std::move(buffer));
        link_->FailCurrent(OwnFailure(e.what(), "TcpClient.Send"));
    } catch (const std::exception& e) {
        Pool().Return(std::move(buffer));
        link_->FailCurrent(FailureText("Exception", e.what(), "TcpClient.Send"));
    }
}

void TcpClient::SetParam(std::int32_t a, std::int32_t b, std::int32_t m, std::int32_t x) {
    _pa = a;
    _pb = b;
    _pm = m;
    _px = x;
}

std::int32_t TcpClient::GetParam() {
    // 32-bit two's-complement arithmetic that wraps; the remainder takes the sign of v.
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(_px) *
                                                 static_cast<std::uint32_t>(_pa) +
                                             static_cast<std::uint32_t>(_pb));
    const std::int32_t value = _pm == 0 ? v : _pm == -1 ? 0 : v % _pm;
    _px = value & 0xFFFF;
    return value;
}

void TcpClient::CloseSocket() {
    link_->ForgetCurrent();
}

void TcpClient::DisConnect() {
    std::lock_guard lock(link_->socketMutex);
    if (link_->current != nullptr) {
        asio::error_code ignored;
        link_->current->socket.shutdown(tcp::socket::shutdown_both, ignored);
    }
}

void TcpClient::Dispose() {
    CloseSocket();
    ErrHandler.Reset();
    ConnectHandler.Reset();
    MsgHanderFunc.Release();
}

std::string TcpClient::GetIpV6(const std::string& hostOrHostName) {
    return ResolveAddress(hostOrHostName);
}

std::string TcpClient::ResolveAddress(const std::string& host) {
    std::string candidate;
    if (SupportsIpv6() && !host.empty()) {
        asio::error_code ec;
        const auto results = Resolve(host, ec);
        if (ec) {
            link_->FailCurrent(SocketFailure(ec, "TcpClient.GetIpV6"));
        } else {
            for (const auto& entry : results) {
                const asio::ip::address address = entry.endpoint().address();
                if (address.is_v4() || address.is_v6()) {
                    candidate = address.to_string();  // the last one wins
                }
            }
        }
    }
    if (candidate.empty()) {
        candidate = GetHostAddresses(host);
    }
    return candidate;
}

std::string TcpClient::GetHostAddresses(const std::string& address) {
    const std::string host = address.empty() ? asio::ip::host_name() : address;
    asio::error_code ec;
    const auto results = Resolve(host, ec);
    if (ec) {
        throw std::system_error(ec, "cannot resolve '" + host + "'");
    }
    if (results.empty()) {
        throw std::runtime_error("no address for '" + host + "'");
    }
    return results.begin()->endpoint().address().to_string();
}

std::uint16_t TcpClient::LastMsgIndex() {
    return g_lastMsgIndex;
}

std::size_t TcpClient::MaxReceiveBodyLength() const {
    std::lock_guard receiving(link_->receiveMutex);
    return link_->reader.MaxBodyLength();
}

void TcpClient::SetMaxReceiveBodyLength(std::size_t length) {
    std::lock_guard receiving(link_->receiveMutex);
    link_->reader.SetMaxBodyLength(length);
}

}  // namespace Nexil
