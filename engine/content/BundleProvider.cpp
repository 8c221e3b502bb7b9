/*
 * Turns a bundle location into an open bundle and completes the handle with it. Provide first
 * looks for a usable file on disk and otherwise downloads the bundle into the cache. Both routes
 * end in OpenAsync, which opens the archive on a worker thread and carries the result or the
 * exception back to the main thread. The size data ties the steps together: its name and hash
 * select the cached file both before and after a download.
 */
#include "engine/content/BundleProvider.h"

#include <fmt/format.h>

#include "engine/content/BundleDownloader.h"
#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentError.h"
#include "engine/content/DownloadCache.h"
#include "engine/content/ResourceManager.h"
#include "engine/net/WorkerThreads.h"

namespace Engine::Content {

std::string BundleProvider::BundleNameOf(const ResourceLocation& location) {
    return location.Data() ? location.Data()->BundleName() : location.PrimaryKey();
}

std::shared_ptr<ContentBundle> BundleProvider::OpenBundle(const std::string& path,
                                                          const std::string& name) {
    return std::make_shared<ContentBundle>(name, ZipArchive::OpenFile(path));
}

std::string BundleProvider::LocalFileOf(const ProvideHandle& handle) {
    const std::string& id = handle.InternalId();
    if (!ResourceLocation::IsRemote(id))
        return id;
    const auto& data = handle.Location().Data();
    if (!data)
        return "";
    const DownloadCache& cache = handle.Manager().Cache();
    if (!cache.IsCached(data->BundleName(), data->Hash(), data->BundleSize()))
        return "";
    return cache.CachedPath(data->BundleName(), data->Hash());
}

void BundleProvider::OpenAsync(const ProvideHandle& handle, const std::string& path) {
    ResourceManager& manager = handle.Manager();
    const std::string name = BundleNameOf(handle.Location());
    // The job runs after this call has returned, so handle, path and name are captured by value.
    // The manager is captured by reference and must outlive the queued work.
    manager.Workers().Post([&manager, handle, path, name] {
        std::shared_ptr<BundleResource> resource;
        std::exception_ptr error;
        try {
            resource = std::make_shared<LoadedBundle>(OpenBundle(path, name));
        } catch (...) {
            // The exception travels as a value, because the handle is completed on the main
            // thread, not here.
            error = std::current_exception();
        }
        manager.PostToMain([handle, resource, error] {
            if (error)
                handle.Complete({}, false, error);
            else
                handle.Complete(resource, true);
        });
    });
}

void BundleProvider::Provide(ProvideHandle handle) {
    const std::string& id = handle.InternalId();
    const auto& data = handle.Location().Data();
    // Tested before the download code below, which dereferences the size data.
    if (ResourceLocation::IsRemote(id) && !data) {
        handle.Fail(fmt::format("remote bundle {} has no size and hash to check it against", id));
        return;
    }
    const std::string local = LocalFileOf(handle);
    if (!local.empty()) {
        OpenAsync(handle, local);
        return;
    }
    ResourceManager& manager = handle.Manager();
    auto download = manager.Downloads().Fetch(id, *data, [this, handle](std::exception_ptr error) {
        if (error) {
            handle.Complete({}, false, error);
            return;
        }
        const auto& d = handle.Location().Data();
        OpenAsync(handle, handle.Manager().Cache().CachedPath(d->BundleName(), d->Hash()));
    });
    const std::int64_t total = data->BundleSize();
    handle.SetDownloadStatusCallback([download, total] {
        DownloadStatus s;
        s.TotalBytes = total;
        s.DownloadedBytes = download->Received();
        return s;
    });
    // Scaled so that a finished download reports 0.99 and the bundle still has to be opened: 50 of
    // 200 bytes gives 0.2475. A size of 0 reports 0 and avoids the division.
    handle.SetProgressCallback([download, total] {
        return total > 0
                   ? static_cast<float>(download->Received()) / static_cast<float>(total) * 0.99f
                   : 0.0f;
    });
}

}  // namespace Engine::Content
