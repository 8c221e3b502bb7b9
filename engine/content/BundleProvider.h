#pragma once
// The standard bundle provider. A local file (after the internal-id transform) is opened on a
// worker thread; a remote one is served from the download cache or downloaded into it first
// (its size data must name its size and hash). Either way the handle completes from a later
// update with a BundleResource.

#include <memory>
#include <string>

#include "engine/content/ContentBundle.h"
#include "engine/content/ResourceProvider.h"

namespace Engine::Content {

class BundleProvider : public ResourceProvider {
  public:
    static constexpr const char* kId = "Nexil.BundleProvider";
    explicit BundleProvider(std::string providerId = kId) : id_(std::move(providerId)) {}
    const std::string& ProviderId() const override { return id_; }
    void Provide(ProvideHandle handle) override;

    // Opens a bundle file on the calling thread; throws ContentError.
    static std::shared_ptr<ContentBundle> OpenBundle(const std::string& path,
                                                     const std::string& name);
    // The file a bundle location is loaded from without a download: the transformed id when
    // it is local, the cached file when the remote bundle is in the cache; "" otherwise.
    static std::string LocalFileOf(const ProvideHandle& handle);
    // The bundle's name: its size data's, else the primary key.
    static std::string BundleNameOf(const ResourceLocation& location);

  private:
    void OpenAsync(const ProvideHandle& handle, const std::string& path);
    std::string id_;
};

}  // namespace Engine::Content
