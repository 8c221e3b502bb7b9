#pragma once
// Size data of a bundle location: its name, byte size and content hash (SHA-256 of the file,
// lowercase hex). A remote bundle enters the download cache only when both match.

#include <cstdint>
#include <string>

namespace Engine::Content {

class DownloadCache;
class ResourceLocation;

class BundleSizeData {
  public:
    BundleSizeData(std::string bundleName, std::string hash, std::int64_t bundleSize)
        : bundleName_(std::move(bundleName)), hash_(std::move(hash)), bundleSize_(bundleSize) {}

    const std::string& BundleName() const { return bundleName_; }
    const std::string& Hash() const { return hash_; }
    std::int64_t BundleSize() const { return bundleSize_; }

    // Bytes still to download for `location` (this data's location): 0 when its transformed
    // id is a local file or the bundle is in the cache, else the size minus what a previous
    // interrupted download already received.
    std::int64_t ComputeSize(const ResourceLocation& location) const;
    std::int64_t ComputeSize(const std::string& transformedId, const DownloadCache& cache) const;

  private:
    std::string bundleName_;
    std::string hash_;
    std::int64_t bundleSize_;
};

}  // namespace Engine::Content
