/*
 * Serves the files below one root folder through a single GET handler of an httplib server. The
 * handler resolves the request path to a file, takes the faults that apply, settles the range, and
 * then streams the body in pieces through a content provider that carries out the faults. Handlers
 * run on httplib's own threads, so the fault settings sit behind a mutex and the counters are
 * atomic. Start() binds on the caller's thread and listens on another, which Stop() ends and
 * joins.
 */
#include "tools/devserver/ContentServer.h"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Nexil::DevServer {

namespace {

// The largest piece handed out per provider call; the bandwidth pause is made once per piece.
constexpr std::size_t kChunk = 16 * 1024;

bool IsLoopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" ||
           host.rfind("127.", 0) == 0;
}

// The file under `root` that a request path names, or "" when it leaves the root, is not a
// regular file or contains a hidden part.
std::string Resolve(const std::string& root, const std::string& requestPath) {
    // The leading slash is dropped below to make the path relative. A zero byte is refused because
    // the operating system would end the name there.
    if (requestPath.empty() || requestPath.front() != '/' ||
        requestPath.find('\0') != std::string::npos)
        return "";
    const fs::path relative = fs::path(requestPath.substr(1)).lexically_normal();
    // Normalizing has already folded inner steps, so "/a/../b" becomes "b" and passes, while
    // "/../b" keeps its ".." and is refused. A trailing slash leaves an empty last part and is
    // refused too.
    for (const auto& part : relative)
        if (part == ".." || part.string().empty() || part.string().front() == '.')
            return "";
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(root, ec);
    const fs::path full = fs::weakly_canonical(base / relative, ec);
    if (ec)
        return "";
    // The canonical paths have symbolic links resolved, so a link that leads out of the root fails
    // here. Comparing part by part keeps /srv/ab from counting as inside /srv/a.
    const auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    if (b != base.end() || !fs::is_regular_file(full, ec))
        return "";
    return full.string();
}

std::string ContentType(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".json")
        return "application/json";
    if (ext == ".hash" || ext == ".sig" || ext == ".txt")
        return "text/plain";
    return "application/octet-stream";
}

}  // namespace

ContentServer::ContentServer(std::string root) : root_(std::move(root)) {}

ContentServer::~ContentServer() {
    // Destroying a std::thread that is still joinable would terminate the program.
    Stop();
}

// Copies the settings under the lock, so a response keeps the faults it began with even if
// SetFaults() is called meanwhile. With count 2, two matching responses get faults and the third
// finds 0; a negative count is never lowered.
bool ContentServer::TakeFaults(const std::string& path, Faults& out) {
    std::lock_guard lock(mutex_);
    if (faults_.count == 0 || path.find(faults_.pathFilter) == std::string::npos)
        return false;
    // With no fault set there is nothing to apply, so the count isn't used up.
    if (faults_.bytesPerSecond <= 0 && faults_.cutAfterBytes < 0 && faults_.corruptOffset < 0 &&
        faults_.truncateTo < 0)
        return false;
    out = faults_;
    if (faults_.count > 0)
        --faults_.count;
    return true;
}

void ContentServer::SetFaults(Faults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

std::string ContentServer::BaseUrl() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return fmt::format("http://{}{}{}:{}", v6 ? "[" : "", host_, v6 ? "]" : "", port_);
}

int ContentServer::Start(const std::string& host, int port) {
    if (server_)
        throw std::runtime_error("ContentServer: already started");
    if (!IsLoopback(host))
        throw std::runtime_error(fmt::format("ContentServer: {} is not a loopback address", host));
    server_ = std::make_unique<httplib::Server>();
    // Stop() waits for idle kept-alive connections; keep that wait short.
    server_->set_keep_alive_timeout(1);
    server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        // Counted before the path is resolved, so requests that end in 404 are included.
        ++requests_;
        if (!req.ranges.empty())
            ++rangeRequests_;
        const std::string file = Resolve(root_, req.path);
        if (file.empty()) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        Faults faults;
        const bool faulty = TakeFaults(req.path, faults);
        std::error_code ec;
        std::int64_t size = static_cast<std::int64_t>(fs::file_size(file, ec));
        // The shortened size then serves as the file's length for range checks and the body; a
        // truncateTo above the real size changes nothing.
        if (faulty && faults.truncateTo >= 0)
            size = std::min(size, faults.truncateTo);
        res.set_header("Accept-Ranges", "bytes");
        if (req.ranges.size() > 1) {
            res.status = 416;
            return;
        }
        if (req.ranges.size() == 1) {
            const auto [first, last] = req.ranges.front();
            // For a file of 100 bytes a range may start at 99 but not at 100. A negative first
            // marks a suffix range such as "the last N bytes", which is refused when N is 0.
            if (first >= size || (first < 0 && last <= 0)) {
                res.status = 416;
                res.set_header("Content-Range", fmt::format("bytes */{}", size));
                return;
            }
        }
        if (size == 0) {
            res.set_content("", ContentType(file).c_str());
            return;
        }
        // Shared pointers, because the provider outlives this handler and is stored in a
        // std::function, which needs a copyable callable; a stream can't be copied.
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        auto sent = std::make_shared<std::int64_t>(0);
        res.set_content_provider(
            static_cast<std::size_t>(size), ContentType(file),
            [this, in, sent, faults, faulty](std::size_t offset, std::size_t length,
                                             httplib::DataSink& sink) {
                std::size_t n = std::min(length, kChunk);
                // Counts the bytes of this response, not file offsets. With cutAfterBytes 20000 a
                // long body goes out as 16384, then 3616, and the next call ends it.
                if (faulty && faults.cutAfterBytes >= 0) {
                    const std::int64_t left = faults.cutAfterBytes - *sent;
                    if (left <= 0)
                        return false;  // closes the connection mid-body
                    n = std::min<std::size_t>(n, static_cast<std::size_t>(left));
                }
                std::string buffer(n, '\0');
                in->clear();
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buffer.data(), static_cast<std::streamsize>(n));
                // A file that shrank after its size was read ends the response here instead of
                // being padded with zeros.
                if (in->gcount() != static_cast<std::streamsize>(n))
                    return false;
                // The offset is a position in the file: 20000 falls in the piece starting at
                // 16384, at index 3616. A range that doesn't cover it arrives intact.
                if (faulty && faults.corruptOffset >= static_cast<std::int64_t>(offset) &&
                    faults.corruptOffset < static_cast<std::int64_t>(offset + n))
                    buffer[static_cast<std::size_t>(faults.corruptOffset) - offset] ^=
                        static_cast<char>(0xFF);
                // At 16384 bytes per second a full piece waits 1,000,000 microseconds, one second.
                if (faulty && faults.bytesPerSecond > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(
                        static_cast<std::int64_t>(n) * 1000000 / faults.bytesPerSecond));
                if (!sink.write(buffer.data(), n))
                    return false;
                *sent += static_cast<std::int64_t>(n);
                bytesServed_ += static_cast<std::int64_t>(n);
                return true;
            });
    });
    host_ = host;
    port_ = port == 0 ? server_->bind_to_any_port(host)
                      : (server_->bind_to_port(host, port) ? port : -1);
    // Dropping the server lets Start() be tried again, since a set server_ means already started.
    if (port_ <= 0) {
        server_.reset();
        throw std::runtime_error(fmt::format("ContentServer: cannot bind {}:{}", host, port));
    }
    // The port is bound before the thread starts, so it is already known when Start() returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return port_;
}

void ContentServer::Stop() {
    if (!server_)
        return;
    // The server must outlive the thread that runs inside it, hence stop, join, and only then
    // destroy.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

}  // namespace Nexil::DevServer
