/*
 * Finds sub-assets by scanning the archive's entry names for the prefix "path#"; an entry with
 * nothing after the '#' is left out.
 */
#include "engine/content/ContentBundle.h"

namespace Engine::Content {

std::vector<std::string> ContentBundle::SubAssetEntries(const std::string& path) const {
    std::vector<std::string> out;
    const std::string prefix = path + "#";
    for (const std::string& entry : archive_->EntryNames())
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            out.push_back(entry);
    return out;
}

}  // namespace Engine::Content
