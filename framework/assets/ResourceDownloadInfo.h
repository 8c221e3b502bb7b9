#pragma once
// One entry of a download plan: a bundle location and the bytes still to fetch for it.

#include <cstdint>

#include "engine/content/ResourceLocation.h"

namespace Nexil {

struct ResourceDownloadInfo {
    Engine::Content::LocationPtr location;
    std::int64_t size = 0;

    // The same location object and the same size.
    friend bool operator==(const ResourceDownloadInfo&, const ResourceDownloadInfo&) = default;
};

}  // namespace Nexil
