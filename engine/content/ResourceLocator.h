#pragma once
// A resource locator answers which locations a key names.

#include <string>
#include <vector>

#include "engine/content/ResourceLocation.h"

namespace Engine::Content {

class ResourceLocator {
  public:
    virtual ~ResourceLocator() = default;
    virtual const std::string& LocatorId() const = 0;
    virtual std::vector<std::string> Keys() const = 0;
    // Appends to `locations` (after clearing it) the locations of `key` that serve `type`;
    // false when there are none.
    virtual bool Locate(const std::string& key, const ResourceType& type,
                        LocationList& locations) const = 0;
};

}  // namespace Engine::Content
