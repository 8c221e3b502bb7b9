#pragma once
// The plain key-to-locations locator that a loaded catalog becomes. Entries keep the order in
// which keys were first added.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/content/ResourceLocator.h"

namespace Engine::Content {

class ResourceLocationMap : public ResourceLocator {
  public:
    explicit ResourceLocationMap(std::string locatorId) : id_(std::move(locatorId)) {}

    const std::string& LocatorId() const override { return id_; }
    std::vector<std::string> Keys() const override;
    bool Locate(const std::string& key, const ResourceType& type,
                LocationList& locations) const override;

    // Appends `location` to the key's list (a new key joins the end of the entries).
    void Add(const std::string& key, LocationPtr location);

    using Entry = std::pair<std::string, LocationList>;
    const std::vector<Entry>& Locations() const { return entries_; }

  private:
    std::string id_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace Engine::Content
