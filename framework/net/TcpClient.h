#pragma once
// The connection through which the game's scripts talk to the game server. Outgoing messages
// are framed with a 27-byte big-endian header carrying the MD5 of the body; incoming frames
// are reassembled from the stream, checked and handed to MsgHanderFunc on the main thread.
//
// Script-facing calls run on the main thread; socket completions run on the framework's
// worker threads (NetWorkers) and reach Lua only through the main-thread dispatcher, in stream
// order: the connect notification, then the messages, then an error report. Every failure
// closes the socket and calls ErrHandler with "<kind>: <message> (at <where>)".
//
// Create and destroy clients on the main thread; a destroyed client closes its socket and the
// calls it had posted do nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/lua/Callable.h"
#include "engine/lua/FunctionRef.h"

namespace Nexil {

class TcpClient {
  public:
    static constexpr std::int32_t STREAM_BUFF_LEN = 65535;
    // The length field carries 23 + body length in 16 bits.
    static constexpr std::int32_t MaxSendBodyLength = 0xFFFF - 23;  // 65512
    static constexpr std::size_t DefaultMaxReceiveBodyLength = 16 * 1024 * 1024;

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Starts an asynchronous connect and returns. Success: ConnectHandler; failure: ErrHandler.
    // Throws when the host cannot be resolved at all (see GetIpV6) or the port is not 0..65535.
    void Connect(const std::string& iporhost, std::int32_t port, bool disableNagle = true);
    // Frames one message whose msgLen-byte body PullSendMsgFunc returns now, and queues it;
    // frames reach the socket whole and in call order. Failures go to ErrHandler.
    void Send(std::uint32_t msgid, std::int32_t msgLen);
    void SetParam(std::int32_t a, std::int32_t b, std::int32_t m, std::int32_t x);
    // Advances the rolling sequence as a send does and returns the new value.
    std::int32_t GetParam();
    // Closes the socket at once and forgets it.
    void CloseSocket();
    // Shuts the connection down but keeps the socket; the receive then ends ("server closed").
    void DisConnect();
    // Closes the socket, clears the two handlers and releases MsgHanderFunc.
    void Dispose();

    // The address text Connect would use: the last IPv4/IPv6 address the resolver gives (when
    // the platform has IPv6), else the first address of GetHostAddresses. A failure of the
    // first lookup goes through the error path; one of the second is thrown.
    std::string GetIpV6(const std::string& hostOrHostName);
    // The first address the resolver gives for `address` ("" means this host's name).
    static std::string GetHostAddresses(const std::string& address);

    // The index of the last message received with a nonzero index; sent with every frame.
    static std::uint16_t LastMsgIndex();

    // Frames announcing a larger body fail the connection; also bounds decompressed bodies.
    std::size_t MaxReceiveBodyLength() const;
    void SetMaxReceiveBodyLength(std::size_t length);

    Engine::Lua::Callable<void(std::string)> ErrHandler;
    Engine::Lua::Callable<void()> ConnectHandler;
    // MsgHanderFunc(id, len, body, index)
    Engine::Lua::FunctionRef MsgHanderFunc;
    // PullSendMsgFunc() -> body string
    Engine::Lua::FunctionRef PullSendMsgFunc;

  private:
    struct Link;  // the socket side, shared with completion handlers

    std::string ResolveAddress(const std::string& host);

    std::shared_ptr<Link> link_;
    std::int32_t _pa = 0;
    std::int32_t _pb = 0;
    std::int32_t _pm = 1;
    std::int32_t _px = 0;
};

}  // namespace Nexil
