#pragma once
// One HTTP request and its response, as the engine's web client sends and reports them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Engine {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;  // sent as is (POST, PUT, ...)
    // When set, a 2xx body is written to this file instead of memory.
    std::string downloadPath;
    // With downloadPath: an existing file is continued with a range request from its size.
    // A server that ignores the range (200) makes the file start over.
    bool resume = false;
    double timeoutSeconds = 0.0;  // whole transfer; 0: no limit
    double connectTimeoutSeconds = 15.0;
    // Fails a transfer that received nothing for this long; 0: never.
    double stallTimeoutSeconds = 30.0;
    // Largest body kept in memory (error bodies of downloads included); for a download, the
    // largest file (a kept part included). A longer body fails the transfer.
    std::int64_t maxBodyBytes = 64ll << 20;

    static WebRequest Get(std::string url);
    // application/x-www-form-urlencoded body from the fields, in order.
    static WebRequest PostForm(std::string url,
                               const std::vector<std::pair<std::string, std::string>>& fields);
    static std::string UrlEncode(const std::string& text);
};

struct WebResponse {
    std::string method;
    std::string url;
    long statusCode = 0;  // 0 when no response arrived
    std::string error;    // transport failure; empty when a response arrived in full
    bool cancelled = false;
    HttpHeaders headers;             // of the last response (after redirects)
    std::string body;                // empty for a download written to a file
    std::int64_t bytesReceived = 0;  // body bytes of this transfer
    std::int64_t resumedFrom = 0;    // bytes that were already in the file and were kept

    // No transport error and a 2xx status.
    bool Ok() const { return error.empty() && !cancelled && statusCode >= 200 && statusCode < 300; }
    // The first header of that name (case-insensitive), "" when absent.
    std::string Header(const std::string& name) const;
    // "GET http://...: HTTP 404" or "GET http://...: <transport error>", for logs and errors.
    std::string Describe() const;
};

}  // namespace Engine
