#pragma once
// An IPv4 UDP endpoint that exchanges text datagrams with scripts. Opened as a server (bound,
// receiving from anyone) or a client (connected to one peer); every datagram received is
// decoded as UTF-8 and handed to RecvCallback(text, senderAddress, senderPort) on the main
// thread, in arrival order. One datagram is one message: no framing, no retransmission.
//
// Script calls run on the main thread; receive and send completions run on the framework's
// worker threads (NetWorkers). Create and destroy endpoints on the main thread; a destroyed
// endpoint closes its socket and the datagrams it had posted are dropped.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/lua/Callable.h"

namespace Nexil {

class UdpNet {
  public:
    static constexpr std::int32_t BufSize = 100000;

    UdpNet();
    ~UdpNet();
    UdpNet(const UdpNet&) = delete;
    UdpNet& operator=(const UdpNet&) = delete;

    // Binds a receiving socket to (address, port) and starts receiving. Failures are logged,
    // never thrown; a socket opened before the failure stays. An open socket is closed first.
    void Server(const std::string& address, std::int32_t port);
    // Connects a socket to (address, port) and starts receiving from that peer only. Throws on
    // failure. An open socket is closed first.
    void Client(const std::string& address, std::int32_t port);
    // Sends one datagram to the connected peer: the text as ASCII, one '?' per other
    // character. Throws when there is no connected socket; a failed completion is logged.
    void Send(const std::string& text);
    // Time-outs (milliseconds, 0: none) of blocking socket calls; the receive loop is
    // asynchronous and not affected. Throws when there is no socket.
    void SetTimeout(std::int32_t sendTimeout, std::int32_t recvTimeout);
    bool IsValid() const;
    // Drops RecvCallback and closes the socket; datagrams already posted are dropped.
    void Dispose();

    // The bound local port (an ephemeral one after port 0), 0 without a socket.
    std::int32_t LocalPort() const;

    Engine::Lua::Callable<void(std::string, std::string, std::int32_t)> RecvCallback;

  private:
    struct Link;  // the socket side, shared with completion handlers
    std::shared_ptr<Link> link_;
};

}  // namespace Nexil
