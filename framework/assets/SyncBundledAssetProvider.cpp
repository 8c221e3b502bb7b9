/*
 * Loads one asset from an already opened bundle and completes the request before Provide returns:
 * with the asset, with an error when no dependency gives a bundle, or with the exception thrown
 * while loading.
 */
#include "framework/assets/SyncBundledAssetProvider.h"

#include "engine/content/AssetDecoder.h"
#include "engine/content/ContentError.h"

namespace Nexil {

using namespace Engine::Content;

void SyncBundledAssetProvider::Provide(ProvideHandle handle) {
    InternalOp().Start(std::move(handle));
}

void SyncBundledAssetProvider::InternalOp::Start(ProvideHandle handle) {
    const ResourceType type = handle.Type();
    bool found = false;
    auto bundle = FindBundle(handle.GetDependencies(), found);
    if (!bundle) {
        handle.Complete({}, false,
                        MakeError<ContentError>(MissingBundleMessage(handle.Location())));
        return;
    }
    try {
        std::any asset = AssetDecoder::Load(*bundle, handle.InternalId(), type);
        // Taken before the move below empties the asset; an asset without a value completes as
        // failed.
        const bool loaded = asset.has_value();
        handle.Complete(std::move(asset), loaded);
    } catch (...) {
        handle.Complete({}, false, std::current_exception());
    }
}

}  // namespace Nexil
