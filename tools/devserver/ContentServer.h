#pragma once
// Serves a folder over HTTP on a loopback address, with byte ranges, and with faults on
// request so that tests and the demo can show how the content system copes: a bandwidth cap,
// connections cut after N bytes, corrupted bytes, or files served shorter than they are.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace Nexil::DevServer {

struct Faults {
    // Faults apply to request paths that contain this text ("" matches every path).
    std::string pathFilter;
    // Bytes per second per response; 0: no cap.
    std::int64_t bytesPerSecond = 0;
    // Closes the connection after this many body bytes of a response; -1: never.
    std::int64_t cutAfterBytes = -1;
    // Flips the byte at this offset of the file; -1: never.
    std::int64_t corruptOffset = -1;
    // Serves only this many bytes of the file, as if it were the whole file; -1: the file.
    std::int64_t truncateTo = -1;
    // How many matching responses get the faults; -1: all of them.
    int count = -1;
};

class ContentServer {
  public:
    explicit ContentServer(std::string root);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds (port 0: any free port) and serves on a thread of its own; returns the port.
    // Only loopback hosts are accepted. Throws std::runtime_error when binding fails.
    int Start(const std::string& host = "127.0.0.1", int port = 0);
    void Stop();
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const;
    int port() const { return port_; }

    void SetFaults(Faults faults);
    void ClearFaults() { SetFaults(Faults{}); }

    std::int64_t RequestCount() const { return requests_.load(); }
    std::int64_t RangeRequestCount() const { return rangeRequests_.load(); }
    std::int64_t BytesServed() const { return bytesServed_.load(); }

  private:
    // The faults for one response (taking one of the remaining count), none when it is clean.
    bool TakeFaults(const std::string& path, Faults& out);
    std::string root_;
    std::string host_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    Faults faults_;
    std::atomic<std::int64_t> requests_{0};
    std::atomic<std::int64_t> rangeRequests_{0};
    std::atomic<std::int64_t> bytesServed_{0};
};

}  // namespace Nexil::DevServer
