#include "framework/net/UdpNet.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <asio/ip/udp.hpp>
#include <asio/ip/unicast.hpp>

#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "framework/net/NetWorkers.h"
#include "framework/net/Utf8Text.h"

namespace Nexil {

namespace {

using udp = asio::ip::udp;

// One socket with its own receive buffer: a socket replaced by Server/Client may still have
// its aborted receive completing, which must not share state with the new one.
struct Endpoint {
    explicit Endpoint(asio::io_context& io) : socket(io), buffer(UdpNet::BufSize) {}
    udp::socket socket;
    std::vector<std::uint8_t> buffer;
    udp::endpoint from{asio::ip::address_v4::any(), 0};
    bool connected = false;
};

std::uint16_t CheckedPort(std::int32_t port) {
    if (port < 0 || port > 65535) {
        throw std::out_of_range(fmt::format("port: must be 0..65535, got {}", port));
    }
    return static_cast<std::uint16_t>(port);
}

void SetTimeoutOption(udp::socket& socket, int option, std::int32_t milliseconds) {
    timeval tv{};
    if (milliseconds > 0) {
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
    }
    if (::setsockopt(socket.native_handle(), SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        throw std::system_error(errno, std::generic_category(), "UdpNet.SetTimeout");
    }
}

}  // namespace

struct UdpNet::Link : std::enable_shared_from_this<Link> {
    UdpNet* owner = nullptr;  // main thread only; null once the endpoint is gone

    // Guards `current` and every call on its socket (asio sockets are not safe for concurrent
    // calls): the main thread sends and closes, completions re-arm the receive.
    mutable std::mutex mutex;
    std::shared_ptr<Endpoint> current;

    void Close() {
        std::lock_guard lock(mutex);
        if (current != nullptr) {
            asio::error_code ignored;
            current->socket.close(ignored);
            current.reset();
        }
    }

    // Caller holds `mutex`. Exactly one receive is outstanding per socket.
    void StartReceive(const std::shared_ptr<Endpoint>& ep) {
        if (current != ep) {
            return;
        }
        ep->socket.async_receive_from(
            asio::buffer(ep->buffer), ep->from,
            [self = shared_from_this(), ep](const asio::error_code& ec, std::size_t count) {
                self->OnReceived(ep, ec, count);
            });
    }

    void OnReceived(const std::shared_ptr<Endpoint>& ep, const asio::error_code& ec,
                    std::size_t count) {
        std::lock_guard lock(mutex);
        if (current != ep) {
            return;  // closed or replaced: stop silently
        }
        if (ec) {
            // Nobody waits on a worker thread: the log is the only place to report it.
            Engine::Log::Error(fmt::format(
                "UdpNet: receive failed, no more datagrams are received: {}", ec.message()));
            return;
        }
        // Decoded before the buffer is lent to the next receive, and posted before that
        // receive is armed: the next completion may run on another worker thread, and the
        // datagrams must reach the main thread in arrival order.
        std::string text =
            Utf8Text::Decode(std::span<const std::uint8_t>(ep->buffer.data(), count));
        Engine::MainThreadDispatcher::Post([self = shared_from_this(), text = std::move(text),
                                            address = ep->from.address().to_string(),
                                            port = static_cast<std::int32_t>(ep->from.port())] {
            if (self->owner != nullptr && self->owner->RecvCallback) {
                auto callback = self->owner->RecvCallback;  // the callback may Dispose
                callback(text, address, port);
            }
        });
        StartReceive(ep);
    }
};

UdpNet::UdpNet() : link_(std::make_shared<Link>()) {
    link_->owner = this;
}

UdpNet::~UdpNet() {
    link_->owner = nullptr;
    Dispose();
}

void UdpNet::Server(const std::string& address, std::int32_t port) {
    link_->Close();
    try {
        const std::uint16_t checkedPort = CheckedPort(port);
        auto ep = std::make_shared<Endpoint>(NetWorkers::Context());
        ep->socket.open(udp::v4());
        {
            std::lock_guard lock(link_->mutex);
            link_->current = ep;
        }
        // IP-level option 4 is the time-to-live: outgoing datagrams stay on the local network.
        // Address reuse is not wanted: UDP has no TIME_WAIT to wait out, and on Linux it lets
        // any other socket that sets it bind the same port and take datagrams away.
        ep->socket.set_option(asio::ip::unicast::hops(1));
        ep->socket.bind(udp::endpoint(asio::ip::make_address(address), checkedPort));
        std::lock_guard lock(link_->mutex);
        link_->StartReceive(ep);
    } catch (const std::exception& e) {
        Engine::Log::Error(fmt::format("UdpNet.Server({}, {}): {}", address, port, e.what()));
    }
}

void UdpNet::Client(const std::string& address, std::int32_t port) {
    link_->Close();
    const std::uint16_t checkedPort = CheckedPort(port);
    const asio::ip::address ip = asio::ip::make_address(address);
    auto ep = std::make_shared<Endpoint>(NetWorkers::Context());
    ep->socket.open(udp::v4());
    std::lock_guard lock(link_->mutex);
    link_->current = ep;
    ep->socket.connect(udp::endpoint(ip, checkedPort));
    ep->connected = true;
    link_->StartReceive(ep);
}

void UdpNet::Send(const std::string& text) {
    auto bytes = std::make_shared<std::string>(Utf8Text::ToAscii(text));
    std::lock_guard lock(link_->mutex);
    const auto& ep = link_->current;
    if (ep == nullptr) {
        throw std::runtime_error("UdpNet.Send: no socket (call Client first)");
    }
    if (!ep->connected) {
        throw std::runtime_error("UdpNet.Send: the socket is not connected, it has no destination");
    }
    ep->socket.async_send(
        asio::buffer(*bytes), [bytes, ep](const asio::error_code& ec, std::size_t) {
            if (ec && ec != asio::error::operation_aborted) {
                Engine::Log::Error(fmt::format("UdpNet.Send failed: {}", ec.message()));
            }
        });
}

void UdpNet::SetTimeout(std::int32_t sendTimeout, std::int32_t recvTimeout) {
    std::lock_guard lock(link_->mutex);
    if (link_->current == nullptr) {
        throw std::runtime_error("UdpNet.SetTimeout: no socket");
    }
    SetTimeoutOption(link_->current->socket, SO_RCVTIMEO, recvTimeout);
    SetTimeoutOption(link_->current->socket, SO_SNDTIMEO, sendTimeout);
}

bool UdpNet::IsValid() const {
    std::lock_guard lock(link_->mutex);
    return link_->current != nullptr;
}

void UdpNet::Dispose() {
    RecvCallback.Reset();
    link_->Close();
}

std::int32_t UdpNet::LocalPort() const {
    std::lock_guard lock(link_->mutex);
    if (link_->current == nullptr) {
        return 0;
    }
    asio::error_code ec;
    const auto local = link_->current->socket.local_endpoint(ec);
    return ec ? 0 : static_cast<std::int32_t>(local.port());
}

}  // namespace Nexil
