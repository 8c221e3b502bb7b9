/*
 * Completes a bundle request inside the call when a local file is found for it, and otherwise
 * leaves the request to the base provider.
 */
#include "framework/assets/SyncBundleProvider.h"

namespace Nexil {

void SyncBundleProvider::Provide(Engine::Content::ProvideHandle handle) {
    const std::string file = LocalFileOf(handle);
    if (file.empty()) {
        BundleProvider::Provide(handle);  // fetched by web request
        return;
    }
    try {
        std::shared_ptr<Engine::Content::BundleResource> resource =
            std::make_shared<SyncAssetBundleResource>(
                OpenBundle(file, BundleNameOf(handle.Location())));
        handle.Complete(resource, true);
    } catch (...) {
        // A failure to open is handed on through the handle instead of leaving Provide.
        handle.Complete({}, false, std::current_exception());
    }
}

}  // namespace Nexil
