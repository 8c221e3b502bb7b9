/*
 * Runs a small framed TCP server whose sockets are all served by one io thread. Start() opens the
 * listener and begins an accept loop that creates a Session per connection; a session feeds what
 * it reads to a frame reader, handles each complete message, and queues its replies to be written
 * one at a time. The public calls that act on connections only post work to the io thread, so
 * sessions need no locks, and the counters read from outside are atomic. Stop() closes the sockets
 * on that thread, joins it, and then runs the leftover handlers.
 */
#include "tools/devserver/GameServer.h"

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "GameServerMessages.pb.h"
#include "engine/core/Log.h"
#include "framework/net/HashUtil.h"
#include "framework/net/MemoryStreamEx.h"
#include "framework/net/MsgHeader.h"
#include "framework/net/TcpError.h"
#include "framework/net/TcpFrameReader.h"
#include "framework/net/ZipUtil.h"

namespace Nexil::DevServer {

namespace {

using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
namespace pb = nexil::devserver;

// Requests are small; a client announcing more is broken.
constexpr std::size_t kMaxRequestBody = 1 << 20;

Bytes MakeFrame(std::uint16_t id, const std::string& body, std::uint16_t index, bool zipped,
                bool corruptCheck) {
    Bytes frame(MsgHeader::Len + body.size());
    std::int32_t offset = 0;
    // The length leaves out its own 4 bytes: index 2 + zip flag 1 + sequence 2 + check 16 + id 2 =
    // 23, plus the body. A body of 10 bytes gives 33.
    MemoryStreamEx::WriteUINT32(frame, static_cast<std::uint32_t>(body.size() + 23), offset);
    MemoryStreamEx::WriteUINT16(frame, index, offset);
    MemoryStreamEx::WriteByte(frame, zipped ? 1 : 0, offset);
    MemoryStreamEx::WriteUINT16(frame, 0, offset);  // the client ignores the sequence value
    // Taken over the body as it travels, so for a zipped frame it covers the compressed bytes.
    auto check =
        HashUtil::ComputeMD5({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    // XOR with 0xFF changes every bit of the byte, so the check is sure to be wrong while the rest
    // of the frame stays intact.
    if (corruptCheck) {
        check[0] ^= 0xFF;
    }
    std::copy(check.begin(), check.end(), frame.begin() + offset);
    offset += 16;
    MemoryStreamEx::WriteUINT16(frame, id, offset);
    std::copy(body.begin(), body.end(), frame.begin() + offset);
    return frame;
}

std::uint64_t PlayerId(const std::string& account) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a: stable across runs
    for (unsigned char c : account) {
        h = (h ^ c) * 1099511628211ull;
    }
    // Keeps the low 32 bits. The id depends only on the account's bytes, so an account gets the
    // same one at each login, though two accounts could share one.
    return h & 0xFFFFFFFFull;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Shared by the server, its sessions and the posted handlers, so it lives until the last of them
// lets go. The io context comes first because the acceptor is built on it and members are
// destroyed in reverse order.
struct GameServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::set<std::shared_ptr<Session>> sessions;  // io thread only
};

// One connection; everything runs on the server's one io thread.
class GameServer::Session : public std::enable_shared_from_this<Session> {
  public:
    Session(GameServer& owner, std::shared_ptr<State> state, tcp::socket socket)
        : owner_(owner), state_(std::move(state)), socket_(std::move(socket)) {}

    // Kept out of the constructor because Read() calls shared_from_this(), which works only once a
    // shared_ptr owns the session.
    void Start() { Read(); }

    void Push(const std::string& text) {
        pb::PushNotice notice;
        notice.set_title("notice");
        notice.set_text(text);
        Send(pb::PUSH_NOTICE, notice.SerializeAsString(), true);
    }
    // Only sets a flag; the next frame sent, whatever its message, uses it up.
    void CorruptNext() { corruptNext_ = true; }
    // With frames still queued, the write handler closes the socket after the last one. Until
    // then, requests that arrive are read but not handled.
    void CloseAfterWrites() {
        closing_ = true;
        if (queue_.empty()) {
            Close();
        }
    }

    // May be called repeatedly, since a read error, a write error and Stop() can each lead here.
    // It removes the session from the set, so callers that loop over sessions must loop over a
    // copy.
    void Close() {
        if (!open_) {
            return;
        }
        open_ = false;
        asio::error_code ignored;
        socket_.close(ignored);
        state_->sessions.erase(shared_from_this());
    }

  private:
    void Read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code& ec, std::size_t count) {
                self->OnRead(ec, count);
            });
    }

    void OnRead(const asio::error_code& ec, std::size_t count) {
        // A read can still complete after Close(); its result is dropped.
        if (!open_) {
            return;
        }
        if (ec) {
            Close();
            return;
        }
        // One read may hold several frames, so the callback checks the flags for each: after a
        // close command, the frames behind it in the same read are ignored.
        try {
            reader_.Feed(std::span<const std::uint8_t>(buffer_.data(), count),
                         [this](const MsgHeader& header, std::span<const std::uint8_t> body) {
                             if (open_ && !closing_) {
                                 Handle(header.Msgid, body);
                             }
                         });
        } catch (const TcpError& e) {
            // The cause is told apart only by its text, which must stay equal to what the frame
            // reader throws. Other protocol errors close the connection without being counted.
            if (std::string_view(e.what()) == "check error") {
                owner_.checkFailures_.fetch_add(1);
            }
            Engine::Log::Warning(fmt::format("GameServer: {}; closing the connection", e.what()));
            Close();
            return;
        }
        // A message just handled may have closed the session; otherwise the next read starts only
        // now, so the buffer has one user at a time.
        if (open_) {
            Read();
        }
    }

    void Handle(std::int32_t id, std::span<const std::uint8_t> body) {
        // Counts frames with an unknown id too, but not those dropped while closing.
        owner_.framesReceived_.fetch_add(1);
        const auto* data = reinterpret_cast<const char*>(body.data());
        const int size = static_cast<int>(body.size());
        switch (id) {
            case pb::LOGIN_REQ: {
                pb::LoginReq request;
                request.ParseFromArray(data, size);
                pb::LoginResp response;
                // An empty account is answered with code 1 and gets no welcome notice.
                response.set_code(request.account().empty() ? 1 : 0);
                response.set_player_id(PlayerId(request.account()));
                response.set_name(request.account());
                response.set_server_time_ms(NowMs());
                Send(pb::LOGIN_RESP, response.SerializeAsString(), false);
                // The notice goes into the queue after the response, so the client sees its login
                // result first.
                if (response.code() == 0) {
                    Push("welcome, " + request.account());
                }
                break;
            }
            case pb::ECHO_REQ: {
                pb::EchoReq request;
                request.ParseFromArray(data, size);
                pb::EchoResp response;
                response.set_text(request.text());
                response.set_seq(request.seq());
                Send(pb::ECHO_RESP, response.SerializeAsString(), false);
                break;
            }
            case pb::SERVER_COMMAND: {
                pb::ServerCommand command;
                command.ParseFromArray(data, size);
                if (command.action() == pb::ServerCommand::PUSH) {
                    Push(command.text().empty() ? "pushed" : command.text());
                } else if (command.action() == pb::ServerCommand::BAD_CHECK) {
                    // Nothing is sent for this command itself; the damage shows on the next reply
                    // or notice.
                    corruptNext_ = true;
                } else if (command.action() == pb::ServerCommand::CLOSE) {
                    CloseAfterWrites();
                }
                break;
            }
            default:
                Engine::Log::Warning(fmt::format("GameServer: message id {} ignored", id));
                break;
        }
    }

    void Send(std::uint16_t id, const std::string& body, bool zipped) {
        std::string payload = body;
        // Packing comes before framing, because the length and the check must describe the bytes
        // actually sent.
        if (zipped) {
            const Bytes packed = ZipUtil::GZipBytes(
                {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
            payload.assign(packed.begin(), packed.end());
        }
        // The first frame gets 1, and after 65535 the count goes back to 1.
        index_ = index_ == 0xFFFF ? 1 : static_cast<std::uint16_t>(index_ + 1);  // never 0
        queue_.push_back(
            MakeFrame(id, payload, index_, zipped, std::exchange(corruptNext_, false)));
        // A size of 1 means that nothing was being written. Otherwise the running write's handler
        // will reach this frame; a second write started now could mix its bytes into the first.
        if (queue_.size() == 1) {
            Write();
        }
    }

    void Write() {
        // The write reads straight from the queue's front, so that frame must stay until the
        // handler runs. Adding to the back of a deque doesn't move it.
        asio::async_write(socket_, asio::buffer(queue_.front()),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              // Removed before the checks, so an empty queue means everything has
                              // been sent. After an error the remaining frames are abandoned.
                              self->queue_.pop_front();
                              if (ec) {
                                  self->Close();
                              } else if (!self->queue_.empty()) {
                                  self->Write();
                              } else if (self->closing_) {
                                  self->Close();
                              }
                          });
    }

    // A plain reference, used for the failure and frame counters; Stop() finishes the handlers
    // before the server goes away.
    GameServer& owner_;
    std::shared_ptr<State> state_;
    tcp::socket socket_;
    std::array<std::uint8_t, 65535> buffer_{};
    TcpFrameReader reader_{kMaxRequestBody};
    std::deque<Bytes> queue_;
    std::uint16_t index_ = 0;
    bool corruptNext_ = false;
    bool closing_ = false;
    bool open_ = true;
};

GameServer::GameServer() : state_(std::make_shared<State>()) {}

GameServer::~GameServer() {
    Stop();
}

int GameServer::Start(const std::string& host, int port) {
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec || !address.is_loopback()) {
        throw std::runtime_error("GameServer: only loopback hosts are served, not '" + host + "'");
    }
    if (port < 0 || port > 65535) {
        throw std::runtime_error(fmt::format("GameServer: bad port {}", port));
    }
    const tcp::endpoint endpoint(address, static_cast<std::uint16_t>(port));
    tcp::acceptor& acceptor = state_->acceptor;
    // The protocol follows from the address, so "::1" opens an IPv6 socket.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        throw std::runtime_error(
            fmt::format("GameServer: cannot listen on {}:{}: {}", host, port, ec.message()));
    }
    // Asks the socket, because with port 0 the system has picked the number.
    port_ = acceptor.local_endpoint().port();

    // The loop refers to itself through a weak pointer, since a strong one would be a cycle that
    // never frees it. The thread's copy keeps it alive while the io context runs.
    auto accept = std::make_shared<std::function<void()>>();
    *accept = [this, weakAccept = std::weak_ptr(accept)] {
        state_->acceptor.async_accept(
            [this, weakAccept](const asio::error_code& error, tcp::socket socket) {
                if (error) {
                    return;  // closed by Stop
                }
                socket.set_option(tcp::no_delay(true));
                auto session = std::make_shared<Session>(*this, state_, std::move(socket));
                // Added before reading starts, so the session is already in the set when Close()
                // has to remove it or a notice goes to everyone.
                state_->sessions.insert(session);
                connections_.fetch_add(1);
                session->Start();
                if (auto next = weakAccept.lock()) {
                    (*next)();
                }
            });
    };
    // The first accept is started before run(), which would return at once if it had no work.
    thread_ = std::thread([this, accept] {
        (*accept)();
        state_->io.run();
    });
    return port_;
}

void GameServer::Stop() {
    // Covers a server that never started and a second Stop(), such as the destructor's after an
    // explicit one.
    if (!thread_.joinable()) {
        return;
    }
    asio::post(state_->io, [state = state_] {
        asio::error_code ignored;
        state->acceptor.close(ignored);
        auto sessions = state->sessions;
        // Goes through a copy of the set, since each Close() erases from the original.
        for (const auto& session : sessions) {
            session->Close();
        }
    });
    // Handlers run in posting order: the sockets are closed before the loop stops.
    asio::post(state_->io, [state = state_] { state->io.stop(); });
    // Once the thread has ended, nothing else touches the state, so the clean-up below may run on
    // the caller's thread.
    thread_.join();
    // Handlers the stop left queued hold their sessions, and sessions hold the state: let the
    // aborted operations finish so that cycle is broken.
    state_->sessions.clear();
    // A stopped context runs nothing until it is restarted; poll() then runs the handlers that are
    // ready, without waiting for more.
    state_->io.restart();
    state_->io.poll();
}

void GameServer::PushNotice(const std::string& text) {
    // The text is copied because the caller's string may be gone when the handler runs. Push()
    // only queues and starts a write, so the set can't change during this loop.
    asio::post(state_->io, [state = state_, text] {
        for (const auto& session : state->sessions) {
            session->Push(text);
        }
    });
}

void GameServer::CorruptNextCheckCode() {
    asio::post(state_->io, [state = state_] {
        for (const auto& session : state->sessions) {
            session->CorruptNext();
        }
    });
}

void GameServer::CloseConnections() {
    asio::post(state_->io, [state = state_] {
        // A session with nothing queued closes at once and leaves the set, so this loop needs a
        // copy too.
        auto sessions = state->sessions;
        for (const auto& session : sessions) {
            session->CloseAfterWrites();
        }
    });
}

}  // namespace Nexil::DevServer
