#pragma once
// The engine's web client: HTTP(S) requests on libcurl, many at once through one curl multi
// handle driven by one worker thread of the client. Completions (and throttled progress) are
// handed to the `deliver` function of the options, by default MainThreadDispatcher::Post, so
// callers see them on the main thread. HTTPS always verifies the peer and the host name; only
// http and https are spoken, also across redirects.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/net/WebRequest.h"

namespace Engine {

class WebTransfer;

class WebClient {
  public:
    struct Options {
        std::size_t maxConnectionsPerHost = 8;
        // CA bundle file and CA folder; empty: the settings "net.caBundle" and "net.caPath",
        // else the system's default store.
        std::string caBundle;
        std::string caPath;
        // Runs completion and progress callbacks; default MainThreadDispatcher::Post.
        std::function<void(std::function<void()>)> deliver;
        double progressIntervalSeconds = 0.1;
    };
    using CompletionCallback = std::function<void(WebResponse)>;
    // Bytes received so far (a resumed part included) and expected in total (-1: unknown).
    using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

    WebClient();
    explicit WebClient(Options options);
    // Cancels what is running; callbacks not yet delivered are never delivered.
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    std::shared_ptr<WebTransfer> Send(WebRequest request, CompletionCallback onComplete,
                                      ProgressCallback onProgress = {});
    // Transfers queued or running.
    std::size_t ActiveCount() const;

    struct Loop;  // the worker's state (WebClient.cpp)

  private:
    std::shared_ptr<Loop> loop_;
};

// A running request. Any thread may read its counters or cancel it.
class WebTransfer {
  public:
    // The completion is delivered with cancelled = true (unless it already finished).
    void Cancel();
    bool Done() const { return done_.load(); }
    std::int64_t BytesReceived() const { return received_.load(); }
    std::int64_t BytesExpected() const { return expected_.load(); }  // -1: unknown
    const std::string& url() const { return url_; }

  private:
    friend struct WebClient::Loop;
    friend class WebClient;
    std::string url_;
    std::weak_ptr<WebClient::Loop> loop_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{-1};
};

}  // namespace Engine
