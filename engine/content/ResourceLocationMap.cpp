/*
 * Keeps the location lists in entries_ and finds them through index_, which maps a key to its
 * position there. Entries are not removed or reordered, so the positions stay valid.
 */
#include "engine/content/ResourceLocationMap.h"

namespace Engine::Content {

std::vector<std::string> ResourceLocationMap::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& [key, locations] : entries_)
        keys.push_back(key);
    return keys;
}

bool ResourceLocationMap::Locate(const std::string& key, const ResourceType& type,
                                 LocationList& locations) const {
    locations.clear();
    const auto it = index_.find(key);
    if (it == index_.end())
        return false;
    for (const LocationPtr& location : entries_[it->second].second)
        if (type.Accepts(location->Type()))
            locations.push_back(location);
    // A known key whose locations all serve other types is reported like an unknown one.
    return !locations.empty();
}

void ResourceLocationMap::Add(const std::string& key, LocationPtr location) {
    // The size before the append is the position a new entry gets; an existing key keeps its old
    // one.
    auto [it, inserted] = index_.emplace(key, entries_.size());
    if (inserted)
        entries_.emplace_back(key, LocationList{});
    entries_[it->second].second.push_back(std::move(location));
}

}  // namespace Engine::Content
