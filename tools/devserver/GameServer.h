#pragma once
// The game-server mode of nexil-devserver: a loopback TCP server speaking the framed,
// MD5-checked protocol of Nexil.TcpClient with protobuf bodies (GameServerMessages.proto).
// It answers LOGIN_REQ and ECHO_REQ, pushes a compressed PUSH_NOTICE after each login and on
// request, and on request (SERVER_COMMAND, or the calls below) sends a frame with a wrong
// check code or closes the connection. A frame whose check code is wrong closes that
// connection, as the client would.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Nexil::DevServer {

class GameServer {
  public:
    GameServer();
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds (port 0: any free port) on a loopback host and serves on a thread of its own;
    // returns the port. Throws std::runtime_error for other hosts or when binding fails.
    int Start(const std::string& host = "127.0.0.1", int port = 0);
    void Stop();
    int port() const { return port_; }

    // Applies to every open connection.
    void PushNotice(const std::string& text);
    void CorruptNextCheckCode();
    void CloseConnections();

    std::int64_t ConnectionCount() const { return connections_.load(); }
    std::int64_t FramesReceived() const { return framesReceived_.load(); }
    std::int64_t CheckFailures() const { return checkFailures_.load(); }

  private:
    struct State;
    class Session;

    std::shared_ptr<State> state_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<std::int64_t> connections_{0};
    std::atomic<std::int64_t> framesReceived_{0};
    std::atomic<std::int64_t> checkFailures_{0};
};

}  // namespace Nexil::DevServer
