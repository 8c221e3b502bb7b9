/*
 * Runs resource loading on the main thread, with download results handed back through mainQueue_.
 * ProvideResource transforms the id, then Provide joins an equal operation in shared_ or starts a
 * new one, which loads its dependencies as a group before it calls the provider. Finished
 * operations arrive through QueueCompleted, and Update fires their callbacks after the posted
 * actions. shared_ holds weak pointers, so the cache itself keeps nothing loaded. mutex_ guards
 * mainQueue_ alone; the operation maps and lists are touched without a lock and must stay on the
 * main thread.
 */
#include "engine/content/ResourceManager.h"

#include <fmt/format.h>

#include "engine/content/BundleDownloader.h"
#include "engine/content/ContentError.h"
#include "engine/content/DownloadCache.h"
#include "engine/content/ResourceProvider.h"
#include "engine/core/Log.h"
#include "engine/net/WebClient.h"
#include "engine/net/WorkerThreads.h"

namespace Engine::Content {

ResourceManager::ResourceManager(Options options)
    : options_(std::move(options)), alive_(std::make_shared<int>(0)) {
    cache_ = std::make_unique<DownloadCache>(options_.bundleCacheFolder);
    workers_ = std::make_unique<WorkerThreads>(options_.workerThreads);
    WebClient::Options web;
    web.maxConnectionsPerHost = options_.maxConcurrentDownloads;
    // Routes the client's deliveries through the main queue, so they run inside Update and may
    // touch operations without a lock.
    web.deliver = [this](std::function<void()> f) { PostToMain(std::move(f)); };
    web_ = std::make_unique<WebClient>(std::move(web));
    downloads_ = std::make_unique<BundleDownloader>(*this, options_.progressLine);
}

ResourceManager::~ResourceManager() {
    // Stop the threads first: nothing may post into a half-destroyed manager.
    web_.reset();
    workers_->Stop();
    alive_.reset();
    downloads_.reset();
    std::lock_guard lock(mutex_);
    // Actions still waiting are dropped without being run.
    mainQueue_.clear();
    completed_.clear();
}

void ResourceManager::AddProvider(std::shared_ptr<ResourceProvider> provider) {
    if (provider)
        providers_[provider->ProviderId()] = std::move(provider);
}

ResourceProvider* ResourceManager::GetProvider(const std::string& providerId) const {
    const auto it = providers_.find(providerId);
    return it == providers_.end() ? nullptr : it->second.get();
}

std::string ResourceManager::TransformInternalId(const ResourceLocation& location) const {
    return transform_ ? transform_(location) : location.InternalId();
}

std::shared_ptr<AsyncOperation> ResourceManager::CreateOperation(std::string name) {
    return std::make_shared<AsyncOperation>(*this, std::move(name));
}

OperationHandle ResourceManager::CreateCompleted(std::string name, std::any result,
                                                 std::exception_ptr error) {
    auto op = CreateOperation(std::move(name));
    // Success follows from the error alone: a null error means the operation succeeded, even with
    // an empty result.
    op->Complete(std::move(result), error == nullptr, error);
    return OperationHandle(op);
}

OperationHandle ResourceManager::ProvideResource(LocationPtr location, ResourceType type,
                                                 bool shared) {
    if (!location)
        return CreateCompleted("Provide", {}, MakeError<ContentError>("no location to load"));
    std::string id;
    // A transform that throws a standard exception becomes a failed operation, so callers handle
    // it like any other load error. It fails before Provide, so nothing enters the cache.
    try {
        id = TransformInternalId(*location);
    } catch (const std::exception& e) {
        return CreateCompleted(
            "Provide " + location->InternalId(), {},
            MakeError<ContentError>(fmt::format("the internal-id transform failed for {}: {}",
                                                location->InternalId(), e.what())));
    }
    return Provide(std::move(location), type, shared, std::move(id));
}

OperationHandle ResourceManager::ProvideResolved(LocationPtr location, ResourceType type,
                                                 std::string resolvedId) {
    if (!location)
        return CreateCompleted("Provide", {}, MakeError<ContentError>("no location to load"));
    return Provide(std::move(location), type, false, std::move(resolvedId));
}

OperationHandle ResourceManager::Provide(LocationPtr location, ResourceType type, bool shared,
                                         std::string id) {
    // The key uses the transformed id, so a changed transform leads to a separate load. Provider
    // "p", id "a.png", type texture and no dependencies give "p", "a.png", "texture" and "0",
    // joined by newlines.
    const std::string key = fmt::format("{}\n{}\n{}\n{}", location->ProviderId(), id, type.Name(),
                                        location->DependencyHashCode());
    if (shared) {
        const auto it = shared_.find(key);
        if (it != shared_.end()) {
            // An entry can outlive its operation; an expired or released one is passed over and
            // replaced below.
            if (auto existing = it->second.lock(); existing && !existing->Destroyed()) {
                // The caller gets a reference of its own and must release it like that of a fresh
                // load.
                existing->Acquire();
                return OperationHandle(existing);
            }
        }
    }
    auto op = CreateOperation(fmt::format("Provide {} {}", type.Name(), id));
    // Stored before the provider is called, so the failure hook below can find and remove the
    // entry even when the load fails at once.
    if (shared)
        shared_[key] = op;
    ResourceProvider* provider = GetProvider(location->ProviderId());

    // The dependencies are shared loads, so two assets from one bundle use the same bundle
    // operation. This operation owns the group's one reference and drops it in destroy.
    OperationHandle deps;
    if (location->HasDependencies())
        deps = ProvideResources(location->Dependencies(), ResourceType::Bundle());

    op->destroy = [this, key, deps, location, provider](AsyncOperation& self) {
        const auto it = shared_.find(key);
        // A later request may have put another operation under the same key; only an entry that
        // still points to this one may be erased.
        if (it != shared_.end() && it->second.lock().get() == &self)
            shared_.erase(it);
        if (deps.IsValid())
            deps.Release();
        // A failed or unfinished load has no asset to hand back to the provider.
        if (provider && self.IsDone() && self.Status() == OperationStatus::Succeeded)
            provider->Release(*location, self.MutableResult());
    };
    if (deps.IsValid()) {
        // Scaled so that finished dependencies do not look like a finished load: at 0.5 this
        // reports 0.495, at 1.0 it reports 0.99. A provider can replace the callback through its
        // handle.
        op->progress = [deps] { return deps.IsValid() ? deps.PercentComplete() * 0.99f : 0.0f; };
        op->downloadStatus = [deps] {
            return deps.IsValid() ? deps.GetDownloadStatus() : DownloadStatus{};
        };
    }
    // A failed load leaves the cache, so a later request tries again.
    auto forget = [this, key](AsyncOperation& self) {
        if (self.Status() != OperationStatus::Failed)
            return;
        const auto it = shared_.find(key);
        if (it != shared_.end() && it->second.lock().get() == &self)
            shared_.erase(it);
    };
    op->OnDone(forget);

    // The operation holds its dependency group through the destroy callback. A strong pointer in
    // the group's done callback would close a cycle and keep both alive.
    std::weak_ptr<AsyncOperation> weak = op;
    auto start = [weak, location, type, id, provider](std::vector<std::any> depResults) {
        auto self = weak.lock();
        if (!self || self->Destroyed())
            return;
        ProvideHandle handle(self, location, type, std::move(depResults), id);
        // Checked only once the dependencies have loaded, so a dependency failure is reported
        // ahead of a missing provider.
        if (!provider) {
            handle.Fail(fmt::format("no provider \"{}\" for {}", location->ProviderId(), id));
            return;
        }
        // An exception thrown by the provider fails this one operation instead of escaping into
        // the caller or the update loop.
        try {
            provider->Provide(handle);
        } catch (const std::exception& e) {
            handle.Complete({}, false, std::current_exception());
        }
    };
    if (!deps.IsValid()) {
        start({});
    } else {
        deps.operation()->OnDone([weak, start](AsyncOperation& d) {
            auto self = weak.lock();
            if (!self || self->Destroyed())
                return;
            // The provider is not called when a dependency failed; the operation fails with the
            // dependency's error text.
            if (d.Status() != OperationStatus::Succeeded) {
                self->Complete({}, false,
                               MakeError<ContentError>(
                                   fmt::format("Dependency Exception: {}", d.ErrorText())));
                return;
            }
            // The group keeps the order of its locations, so the provider can match results to
            // dependencies by position.
            const auto* results = std::any_cast<std::vector<std::any>>(&d.Result());
            start(results ? *results : std::vector<std::any>{});
        });
    }
    return OperationHandle(op);
}

OperationHandle ResourceManager::ProvideResources(const LocationList& locations, ResourceType type,
                                                  std::function<void(const std::any&)> perAsset) {
    std::vector<OperationHandle> children;
    children.reserve(locations.size());
    // A location listed twice yields two handles to one shared operation, each with its own
    // reference, which the group later releases one by one.
    for (const LocationPtr& location : locations)
        children.push_back(ProvideResource(location, type));
    std::function<void(std::size_t, AsyncOperation&)> onChild;
    if (perAsset)
        onChild = [perAsset](std::size_t, AsyncOperation& child) {
            if (child.Status() == OperationStatus::Succeeded)
                perAsset(child.Result());
        };
    return CreateGroup(fmt::format("Load {} location(s) as {}", locations.size(), type.Name()),
                       std::move(children), std::move(onChild));
}

OperationHandle ResourceManager::CreateGroup(
    std::string name, std::vector<OperationHandle> children,
    std::function<void(std::size_t, AsyncOperation&)> onChild) {
    auto op = CreateOperation(std::move(name));
    struct State {
        std::vector<std::any> results;
        std::size_t remaining = 0;
        std::exception_ptr firstError;
    };
    // Shared by the children's callbacks, which can run long after this function has returned.
    auto state = std::make_shared<State>();
    state->results.resize(children.size());
    state->remaining = children.size();
    // The group took over one reference per child and gives each back here, whether the child
    // loaded or failed.
    op->destroy = [children](AsyncOperation&) {
        for (const OperationHandle& child : children)
            if (child.IsValid())
                child.Release();
    };
    op->progress = [children] {
        if (children.empty())
            return 1.0f;
        float sum = 0.0f;
        // A released child counts as finished, so it cannot hold the average down: children at 0.5
        // and 1.0 give 0.75.
        for (const OperationHandle& child : children)
            sum += child.IsValid() ? child.PercentComplete() : 1.0f;
        return sum / static_cast<float>(children.size());
    };
    op->downloadStatus = [children] {
        DownloadStatus total;
        for (const OperationHandle& child : children) {
            if (!child.IsValid())
                continue;
            const DownloadStatus s = child.GetDownloadStatus();
            total.TotalBytes += s.TotalBytes;
            total.DownloadedBytes += s.DownloadedBytes;
        }
        return total;
    };
    // Without children no callback would ever count down to zero, so the group must complete here.
    if (children.empty()) {
        op->Complete(std::vector<std::any>{}, true);
        return OperationHandle(op);
    }
    std::weak_ptr<AsyncOperation> weak = op;
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i].operation()->OnDone([weak, state, i, onChild](AsyncOperation& child) {
            auto self = weak.lock();
            if (!self || self->Destroyed())
                return;
            // Each result goes to its child's own slot whatever the finishing order. A failed
            // child leaves its slot empty; if the second of three fails, the group ends as failed
            // with the first and third results and the second's error.
            if (child.Status() == OperationStatus::Succeeded)
                state->results[i] = child.Result();
            else if (!state->firstError)
                state->firstError = child.Exception();
            if (onChild)
                onChild(i, child);
            // A failure does not end the group early: it waits for the last child, and onChild has
            // seen that child before the group completes.
            if (--state->remaining == 0)
                self->Complete(std::move(state->results), state->firstError == nullptr,
                               state->firstError);
        });
    }
    return OperationHandle(op);
}

void ResourceManager::PostToMain(std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        mainQueue_.push_back(std::move(action));
    }
    // Notified after the lock is released, so a woken WaitForWork can take the mutex at once.
    wake_.notify_all();
}

void ResourceManager::QueueCompleted(std::shared_ptr<AsyncOperation> op) {
    completed_.push_back(std::move(op));
}

void ResourceManager::Update() {
    std::deque<std::function<void()>> actions;
    {
        // Taking the whole queue keeps the lock short and lets an action call PostToMain without a
        // deadlock. What it posts runs in the next update.
        std::lock_guard lock(mutex_);
        actions.swap(mainQueue_);
    }
    for (auto& action : actions) {
        try {
            action();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("Content: a main-thread step threw: {}", e.what()));
        }
    }
    // Callbacks may complete further operations; those run in this update as well.
    while (!completed_.empty()) {
        // Callbacks can append to completed_, which would break a loop over it, so each round
        // works on a batch of its own.
        auto batch = std::move(completed_);
        completed_.clear();
        for (auto& op : batch)
            op->FireCompleted();
    }
    downloads_->ShowProgress();
}

void ResourceManager::WaitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when an action is already queued and ignores spurious
    // wake-ups.
    wake_.wait_for(lock, timeout, [this] { return !mainQueue_.empty(); });
}

void ResourceManager::WaitFor(AsyncOperation& op) {
    // Callbacks run by Update may drop the last other owner, while the loop still reads the
    // operation.
    auto keep = op.shared_from_this();
    while (!op.IsDone() && !op.Destroyed()) {
        Update();
        // Checked again after the update, so a finished operation does not cost another wait of up
        // to 20 ms. A release also ends the loop, so returning does not prove that the operation
        // is done.
        if (op.IsDone() || op.Destroyed())
            break;
        WaitForWork(std::chrono::milliseconds(20));
    }
}

std::size_t ResourceManager::SharedOperationCount() const {
    std::size_t n = 0;
    // Entries whose operation object is gone may remain in the map; they are skipped here, not
    // erased.
    for (const auto& [key, op] : shared_)
        if (!op.expired())
            ++n;
    return n;
}

}  // namespace Engine::Content
