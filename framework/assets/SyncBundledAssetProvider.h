#pragma once
// A provider of assets stored in bundles that loads within the call: the asset at the
// location's (transformed) internal id, from the bundle of the first dependency that is a
// bundle resource; arrays and lists take every sub-asset of the element type at that path.

#include "engine/content/BundledAssetProvider.h"

namespace Nexil {

class SyncBundledAssetProvider : public Engine::Content::BundledAssetProvider {
  public:
    static constexpr const char* kId = "Nexil.SyncBundledAssetProvider";
    SyncBundledAssetProvider() : BundledAssetProvider(kId) {}
    void Provide(Engine::Content::ProvideHandle handle) override;

    // The work of one request.
    class InternalOp {
      public:
        void Start(Engine::Content::ProvideHandle handle);
    };
};

}  // namespace Nexil
