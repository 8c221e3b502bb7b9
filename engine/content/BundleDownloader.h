#pragma once
// Downloads of remote bundles into the download cache: several at once through the engine's
// web client, continuing an interrupted .part with a range request, checked (size and SHA-256,
// on a worker thread) before the file enters the cache. Two requests for the same bundle
// version share one download. Results come back on the main thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/DownloadProgressLine.h"

namespace Engine {
class WebTransfer;
}

namespace Engine::Content {

class BundleSizeData;
class ResourceManager;

class BundleDownloader {
  public:
    struct Download {
        std::string url;
        std::string bundleName;
        std::string hash;
        std::int64_t size = 0;
        std::int64_t startBytes = 0;  // already in the .part when this download began
        std::shared_ptr<WebTransfer> transfer;
        std::vector<std::function<void(std::exception_ptr)>> waiters;
        bool finished = false;
        // Bytes of the bundle that are on disk so far (the kept part included).
        std::int64_t Received() const;
    };
    using Callback = std::function<void(std::exception_ptr error)>;

    BundleDownloader(ResourceManager& manager, bool progressLine);
    ~BundleDownloader();

    // Fetches `url` into the cache as the bundle `data` describes; `done` runs on the main
    // thread with none on success or a DownloadError naming the URL and the reason.
    std::shared_ptr<const Download> Fetch(const std::string& url, const BundleSizeData& data,
                                          Callback done);
    std::size_t RunningCount() const { return running_.size(); }
    // Main thread, every update: the progress line on a terminal.
    void ShowProgress();

  private:
    void Finish(const std::shared_ptr<Download>& download, std::exception_ptr error);
    ResourceManager& manager_;
    std::unordered_map<std::string, std::shared_ptr<Download>> running_;
    DownloadProgressLine line_;
};

}  // namespace Engine::Content
