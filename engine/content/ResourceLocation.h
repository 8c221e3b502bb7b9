#pragma once
// A location: everything a provider needs to load one resource. Catalogs build them; the same
// object is shared by every key that names the resource, so identity tells two apart.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/ResourceType.h"

namespace Engine::Content {

class BundleSizeData;
class ResourceLocation;
using LocationPtr = std::shared_ptr<const ResourceLocation>;
using LocationList = std::vector<LocationPtr>;

class ResourceLocation {
  public:
    ResourceLocation(std::string internalId, std::string providerId, std::string primaryKey,
                     ResourceType type, LocationList dependencies = {},
                     std::shared_ptr<const BundleSizeData> data = nullptr);

    // The path or URL its provider loads (before the internal-id transform).
    const std::string& InternalId() const { return internalId_; }
    const std::string& ProviderId() const { return providerId_; }
    const std::string& PrimaryKey() const { return primaryKey_; }
    const ResourceType& Type() const { return type_; }
    const LocationList& Dependencies() const { return dependencies_; }
    bool HasDependencies() const { return !dependencies_.empty(); }
    // Size data of a bundle; none for other locations.
    const std::shared_ptr<const BundleSizeData>& Data() const { return data_; }
    // Combines the dependencies' internal ids, so loads with equal dependencies share work.
    std::size_t DependencyHashCode() const { return dependencyHash_; }
    // The text form used in messages: the internal id.
    std::string ToString() const { return internalId_; }

    // http:// and https:// ids are fetched from a content host; everything else is a file.
    static bool IsRemote(const std::string& id);

  private:
    std::string internalId_;
    std::string providerId_;
    std::string primaryKey_;
    ResourceType type_;
    LocationList dependencies_;
    std::shared_ptr<const BundleSizeData> data_;
    std::size_t dependencyHash_ = 0;
};

}  // namespace Engine::Content
