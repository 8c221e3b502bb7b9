/*
 * Fetches bundles over the web into the download cache, one transfer per bundle version. Fetch
 * joins a running download or starts a new one; the response goes to a worker thread for the cache
 * commit, then back to the main thread, where Finish calls the waiters. running_ and the waiters
 * have no lock, so only the main thread may touch them.
 */
#include "engine/content/BundleDownloader.h"

#include <fmt/format.h>

#include <filesystem>

#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentError.h"
#include "engine/content/DownloadCache.h"
#include "engine/content/ResourceManager.h"
#include "engine/core/Files.h"
#include "engine/net/WebClient.h"
#include "engine/net/WorkerThreads.h"

namespace Engine::Content {

std::int64_t BundleDownloader::Download::Received() const {
    if (!transfer)
        return startBytes;
    // Never reports less than the kept part: with 400 bytes kept and 0 reported by the transfer,
    // it gives 400.
    return std::max(startBytes, transfer->BytesReceived());
}

BundleDownloader::BundleDownloader(ResourceManager& manager, bool progressLine)
    : manager_(manager), line_(progressLine) {}

// Waiters are dropped without being called, so a download cut short here reports neither success
// nor failure.
BundleDownloader::~BundleDownloader() {
    for (auto& [key, download] : running_) {
        if (download->transfer)
            download->transfer->Cancel();
        // The waiters hold the operations that hold this download.
        download->waiters.clear();
    }
    line_.Clear();
}

std::shared_ptr<const BundleDownloader::Download> BundleDownloader::Fetch(
    const std::string& url, const BundleSizeData& data, Callback done) {
    // The URL is not part of the key: a second URL for the same name and hash joins the first
    // transfer.
    const std::string key = data.BundleName() + "/" + data.Hash();
    if (auto it = running_.find(key); it != running_.end()) {
        it->second->waiters.push_back(std::move(done));
        return it->second;
    }
    auto download = std::make_shared<Download>();
    download->url = url;
    download->bundleName = data.BundleName();
    download->hash = data.Hash();
    download->size = data.BundleSize();
    download->waiters.push_back(std::move(done));

    DownloadCache& cache = manager_.Cache();
    std::string part;
    try {
        part = cache.PartPath(data.BundleName(), data.Hash());
        Files::CreateDirectories(std::filesystem::path(part).parent_path().string());
    } catch (const std::exception& e) {
        // The download is not in running_ yet, and its callback runs before Fetch returns.
        Finish(download,
               MakeError<DownloadError>(fmt::format("download of {} failed: {}", url, e.what())));
        return download;
    }
    download->startBytes = cache.PartialSize(data.BundleName(), data.Hash());
    // With a size of 1000, a part of 400 bytes is continued and one of 1000 or more is thrown
    // away.
    if (download->startBytes >= download->size) {
        // Too long to be a prefix of the right file: start over.
        Files::Remove(part);
        download->startBytes = 0;
    }
    running_[key] = download;

    WebRequest request = WebRequest::Get(url);
    request.downloadPath = part;
    request.resume = true;
    request.maxBodyBytes = data.BundleSize();  // a longer answer is wrong: stop it early
    const std::string name = data.BundleName(), hash = data.Hash();
    const std::int64_t size = data.BundleSize();
    download->transfer = manager_.Web().Send(
        std::move(request), [this, download, name, hash, size, part](WebResponse response) {
            if (!response.Ok()) {
                // A definite answer of the server (404, 416, ...) makes the part useless; a
                // broken transfer keeps it for the next attempt.
                if (response.statusCode >= 300 && response.error.empty())
                    Files::Remove(part);
                Finish(download,
                       MakeError<DownloadError>(fmt::format(
                           "download of {} failed: {}", download->url,
                           response.error.empty() ? fmt::format("HTTP {}", response.statusCode)
                                                  : response.error)));
                return;
            }
            // Hashing a large file must not stall the frame.
            DownloadCache cache = manager_.Cache();
            // The worker gets its own copies of the cache object and the strings, and touches no
            // downloader state.
            manager_.Workers().Post([this, download, cache, name, hash, size] {
                std::exception_ptr error;
                try {
                    cache.Commit(name, hash, size);
                } catch (const std::exception& e) {
                    error = MakeError<DownloadError>(
                        fmt::format("download of {} failed: {}", download->url, e.what()));
                }
                // Finish changes running_ and calls the waiters, so it has to run on the main
                // thread.
                manager_.PostToMain([this, download, error] { Finish(download, error); });
            });
        });
    return download;
}

void BundleDownloader::Finish(const std::shared_ptr<Download>& download, std::exception_ptr error) {
    if (download->finished)
        return;
    download->finished = true;
    // Erased before the waiters run, so that a waiter fetching the same bundle again starts afresh
    // instead of joining a finished download.
    running_.erase(download->bundleName + "/" + download->hash);
    line_.Finished(download->size);
    // Moved out first, so the loop walks a list that nothing else can change.
    auto waiters = std::move(download->waiters);
    for (auto& waiter : waiters)
        waiter(error);
}

void BundleDownloader::ShowProgress() {
    if (!line_.Enabled())
        return;
    // Sums over all running downloads: 400 of 1000 and 100 of 500 bytes show as 2 downloads, 500
    // of 1500.
    std::int64_t received = 0, total = 0;
    for (const auto& [key, download] : running_) {
        received += download->Received();
        total += download->size;
    }
    line_.Show(running_.size(), received, total);
}

}  // namespace Engine::Content
