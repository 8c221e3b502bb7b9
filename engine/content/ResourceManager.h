#pragma once
// The engine room of the content system: providers, the operation cache (one load per
// location and type, shared by reference count), group operations, the main-thread queue that
// worker and download results come back through, and the per-frame update that runs them.
// Everything but PostToMain belongs to the main thread.

#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/AsyncOperation.h"
#include "engine/content/OperationHandle.h"
#include "engine/content/ResourceLocation.h"

namespace Engine {
class WorkerThreads;
class WebClient;
}  // namespace Engine

namespace Engine::Content {

class BundleDownloader;
class DownloadCache;
class ResourceProvider;

class ResourceManager {
  public:
    struct Options {
        std::string bundleCacheFolder;
        std::size_t maxConcurrentDownloads = 8;
        std::size_t workerThreads = 2;
        bool progressLine = true;  // only shown when stderr is a terminal
    };
    using Transform = std::function<std::string(const ResourceLocation&)>;

    explicit ResourceManager(Options options);
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Replaces a provider of the same id.
    void AddProvider(std::shared_ptr<ResourceProvider> provider);
    ResourceProvider* GetProvider(const std::string& providerId) const;

    void SetInternalIdTransform(Transform transform) { transform_ = std::move(transform); }
    const Transform& InternalIdTransform() const { return transform_; }
    // The id a provider loads: the transform's answer, or the internal id without one.
    std::string TransformInternalId(const ResourceLocation& location) const;

    // Loads the location (its dependencies first, as bundles) with its provider. With
    // `shared` an equal request in progress or loaded is reused (one more reference).
    OperationHandle ProvideResource(LocationPtr location, ResourceType type, bool shared = true);
    // The same for an id that is already final (derived from a transformed one): the
    // transform is not applied again. Never shared.
    OperationHandle ProvideResolved(LocationPtr location, ResourceType type,
                                    std::string resolvedId);
    // One operation over all; its result is std::vector<std::any> in the given order;
    // `perAsset` sees each result that loaded.
    OperationHandle ProvideResources(const LocationList& locations, ResourceType type,
                                     std::function<void(const std::any&)> perAsset = {});
    // Completes when all children are done; fails with the first failure. Takes over the
    // children's references.
    OperationHandle CreateGroup(std::string name, std::vector<OperationHandle> children,
                                std::function<void(std::size_t, AsyncOperation&)> onChild = {});
    OperationHandle CreateCompleted(std::string name, std::any result,
                                    std::exception_ptr error = nullptr);
    // An operation that its creator completes.
    std::shared_ptr<AsyncOperation> CreateOperation(std::string name);

    // Any thread: runs `action` on the main thread in the next update.
    void PostToMain(std::function<void()> action);
    // Main thread, once per frame: posted actions, then the callbacks of completed
    // operations, then the download progress line.
    void Update();
    // Updates until the operation is done.
    void WaitFor(AsyncOperation& op);
    void QueueCompleted(std::shared_ptr<AsyncOperation> op);

    WorkerThreads& Workers() { return *workers_; }
    WebClient& Web() { return *web_; }
    DownloadCache& Cache() { return *cache_; }
    const DownloadCache& Cache() const { return *cache_; }
    BundleDownloader& Downloads() { return *downloads_; }
    std::size_t SharedOperationCount() const;

    std::shared_ptr<const void> AliveToken() const { return alive_; }

  private:
    OperationHandle Provide(LocationPtr location, ResourceType type, bool shared, std::string id);
    void WaitForWork(std::chrono::milliseconds timeout);

    Options options_;
    std::shared_ptr<const void> alive_;
    Transform transform_;
    std::map<std::string, std::shared_ptr<ResourceProvider>> providers_;
    std::unordered_map<std::string, std::weak_ptr<AsyncOperation>> shared_;
    std::vector<std::shared_ptr<AsyncOperation>> completed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> mainQueue_;
    std::unique_ptr<DownloadCache> cache_;
    std::unique_ptr<WorkerThreads> workers_;
    std::unique_ptr<WebClient> web_;
    std::unique_ptr<BundleDownloader> downloads_;
};

}  // namespace Engine::Content
