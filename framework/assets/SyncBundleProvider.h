#pragma once
// A bundle provider that completes inside the call for every bundle on the device: a local
// file (after the internal-id transform) or a remote bundle already in the download cache is
// opened right away. Only a bundle that still has to come over the network goes to the
// standard provider, which downloads it and completes later.

#include <memory>

#include "engine/content/BundleProvider.h"

namespace Nexil {

class SyncBundleProvider : public Engine::Content::BundleProvider {
  public:
    static constexpr const char* kId = "Nexil.SyncBundleProvider";
    SyncBundleProvider() : BundleProvider(kId) {}
    void Provide(Engine::Content::ProvideHandle handle) override;

    // Holds the opened bundle.
    class SyncAssetBundleResource : public Engine::Content::BundleResource {
      public:
        explicit SyncAssetBundleResource(std::shared_ptr<Engine::Content::ContentBundle> bundle)
            : m_AssetBundle(std::move(bundle)) {}
        std::shared_ptr<Engine::Content::ContentBundle> GetAssetBundle() override {
            return m_AssetBundle;
        }

      private:
        std::shared_ptr<Engine::Content::ContentBundle> m_AssetBundle;
    };
};

}  // namespace Nexil
