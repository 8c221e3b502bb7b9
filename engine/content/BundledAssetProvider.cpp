/*
 * Loads one asset out of a bundle that an earlier operation has opened. Provide takes the bundle
 * from the dependency results, decodes the entry on a worker or on the main thread depending on
 * its type, and completes the handle through PostToMain in both cases.
 */
#include "engine/content/BundledAssetProvider.h"

#include "engine/content/AssetDecoder.h"
#include "engine/content/ResourceManager.h"
#include "engine/net/WorkerThreads.h"

namespace Engine::Content {

std::shared_ptr<ContentBundle> BundledAssetProvider::FindBundle(
    const std::vector<std::any>& dependencies, bool& found) {
    found = false;
    for (const std::any& dep : dependencies) {
        // The pointer form of any_cast gives null on a mismatch instead of throwing. It matches
        // the exact stored type, so a shared_ptr to a derived class would be passed over.
        if (const auto* resource = std::any_cast<std::shared_ptr<BundleResource>>(&dep)) {
            found = true;
            return *resource ? (*resource)->GetAssetBundle() : nullptr;
        }
    }
    return nullptr;
}

std::string BundledAssetProvider::MissingBundleMessage(const ResourceLocation& location) {
    return "Unable to load dependent bundle from location " + location.ToString();
}

void BundledAssetProvider::Provide(ProvideHandle handle) {
    bool found = false;
    auto bundle = FindBundle(handle.GetDependencies(), found);
    if (!bundle) {
        handle.Fail(MissingBundleMessage(handle.Location()));
        return;
    }
    const ResourceType type = handle.Type();
    const std::string path = handle.InternalId();
    ResourceManager& manager = handle.Manager();
    // Capturing the shared bundle keeps it alive until decoding is over.
    auto load = [&manager, handle, bundle, path, type] {
        std::any result;
        std::exception_ptr error;
        try {
            result = AssetDecoder::Load(*bundle, path, type);
        } catch (...) {
            error = std::current_exception();
        }
        auto finish = [handle, result = std::move(result), error]() mutable {
            if (error)
                handle.Complete({}, false, error);
            else {
                // Read before the move, since the order in which arguments are evaluated is not
                // fixed.
                const bool loaded = result.has_value();
                handle.Complete(std::move(result), loaded);
            }
        };
        manager.PostToMain(std::move(finish));
    };
    if (AssetDecoder::ThreadSafe(type))
        manager.Workers().Post(std::move(load));
    else
        manager.PostToMain(std::move(load));
}

}  // namespace Engine::Content
