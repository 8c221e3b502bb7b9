/*
 * Tells how many bytes of a bundle are still to be fetched, by asking the download cache for
 * remote ids and answering 0 for local ones.
 */
#include "engine/content/BundleSizeData.h"

#include "engine/content/ContentSystem.h"
#include "engine/content/DownloadCache.h"
#include "engine/content/ResourceLocation.h"

namespace Engine::Content {

std::int64_t BundleSizeData::ComputeSize(const std::string& transformedId,
                                         const DownloadCache& cache) const {
    if (!ResourceLocation::IsRemote(transformedId))
        return 0;
    return cache.BytesToDownload(bundleName_, hash_, bundleSize_);
}

// Whether the bundle is remote is judged on the transformed id.
std::int64_t BundleSizeData::ComputeSize(const ResourceLocation& location) const {
    return ComputeSize(ContentSystem::TransformInternalId(location), ContentSystem::Cache());
}

}  // namespace Engine::Content
