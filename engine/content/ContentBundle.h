#pragma once
// A loaded bundle: a zip archive whose entries are named by their assets' project paths
// ("Assets/LuaSrc/framework/main.lua"). Sub-assets of the asset at path P are the entries named
// "P#<name>", in the archive's order (nexil-pack sorts entries by name).

#include <memory>
#include <string>
#include <vector>

#include "engine/content/ZipArchive.h"

namespace Engine::Content {

class ContentBundle {
  public:
    ContentBundle(std::string bundleName, std::unique_ptr<ZipArchive> archive)
        : name_(std::move(bundleName)), archive_(std::move(archive)) {}

    const std::string& name() const { return name_; }
    const ZipArchive& archive() const { return *archive_; }
    bool Contains(const std::string& path) const { return archive_->Contains(path); }
    std::string Read(const std::string& path,
                     std::uint64_t maxBytes = ZipArchive::kMaxEntryBytes) const {
        return archive_->Read(path, maxBytes);
    }
    // Names of the sub-asset entries of `path`, in the archive's order.
    std::vector<std::string> SubAssetEntries(const std::string& path) const;
    // Every entry name of the archive, in its order.
    const std::vector<std::string>& EntryNames() const { return archive_->EntryNames(); }

  private:
    std::string name_;
    std::unique_ptr<ZipArchive> archive_;
};

// The result of a bundle load: what a bundle provider hands to the assets that depend on it.
class BundleResource {
  public:
    virtual ~BundleResource() = default;
    // May be none (a resource that holds no bundle).
    virtual std::shared_ptr<ContentBundle> GetAssetBundle() = 0;
};

// The standard providers' resource: a bundle opened from a file.
class LoadedBundle : public BundleResource {
  public:
    explicit LoadedBundle(std::shared_ptr<ContentBundle> bundle) : bundle_(std::move(bundle)) {}
    std::shared_ptr<ContentBundle> GetAssetBundle() override { return bundle_; }

  private:
    std::shared_ptr<ContentBundle> bundle_;
};

}  // namespace Engine::Content
