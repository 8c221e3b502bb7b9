#pragma once
// The standard provider of assets stored in bundles: the entry named by the (transformed)
// internal id in the bundle of the location's first bundle dependency, read and decoded on a
// worker thread (templates on the main thread), completing from a later update.

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/ContentBundle.h"
#include "engine/content/ResourceProvider.h"

namespace Engine::Content {

class BundledAssetProvider : public ResourceProvider {
  public:
    static constexpr const char* kId = "Nexil.BundledAssetProvider";
    explicit BundledAssetProvider(std::string providerId = kId) : id_(std::move(providerId)) {}
    const std::string& ProviderId() const override { return id_; }
    void Provide(ProvideHandle handle) override;

    // The first dependency result that is a bundle resource decides: its bundle (which may be
    // none). `found` is false when no dependency is a bundle resource.
    static std::shared_ptr<ContentBundle> FindBundle(const std::vector<std::any>& dependencies,
                                                     bool& found);
    static std::string MissingBundleMessage(const ResourceLocation& location);

  private:
    std::string id_;
};

}  // namespace Engine::Content
