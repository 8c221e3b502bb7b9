/*
 * Builds a location and hashes its dependencies once, at construction, for ResourceManager to use
 * in its cache key.
 */
#include "engine/content/ResourceLocation.h"

#include <functional>

namespace Engine::Content {

ResourceLocation::ResourceLocation(std::string internalId, std::string providerId,
                                   std::string primaryKey, ResourceType type,
                                   LocationList dependencies,
                                   std::shared_ptr<const BundleSizeData> data)
    : internalId_(std::move(internalId)),
      providerId_(std::move(providerId)),
      primaryKey_(std::move(primaryKey)),
      type_(type),
      dependencies_(std::move(dependencies)),
      data_(std::move(data)) {
    // Order counts: ids a and b give (17 * 31 + H(a)) * 31 + H(b). Each dependency is
    // dereferenced, so none may be null.
    std::size_t h = 17;
    for (const auto& dep : dependencies_)
        h = h * 31 + std::hash<std::string>{}(dep->InternalId());
    dependencyHash_ = dependencies_.empty() ? 0 : h;
}

bool ResourceLocation::IsRemote(const std::string& id) {
    return id.rfind("http://", 0) == 0 || id.rfind("https://", 0) == 0;
}

}  // namespace Engine::Content
