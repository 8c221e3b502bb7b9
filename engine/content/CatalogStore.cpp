/*
 * Loads catalogs from the app's own files, from the cache and from downloads, and writes downloads
 * to the cache. Cached and downloaded catalogs both go through FromDownload, so a cached copy has
 * its hash and signature checked again at each load, while a built-in one is only read and hashed.
 * Each path ends in Build, which parses the JSON and makes the locator. The store's only state is
 * its settings.
 */
#include "engine/content/CatalogStore.h"

#include <fmt/format.h>

#include <array>

#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentError.h"
#include "engine/content/ContentHash.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Engine::Content {

// The casts matter: isspace has undefined behaviour for a negative char. Text that is all white
// space gives an empty string, as `b` then reaches `e`.
std::string TrimHash(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.substr(b, e - b);
}

std::string CatalogStore::CachedPath(const std::string& locatorId,
                                     const std::string& extension) const {
    if (!Catalog::IsSafeName(locatorId))
        throw CatalogError(fmt::format("locator id \"{}\" is not a safe file name", locatorId));
    return Files::Join(settings_.CatalogCacheFolder(), locatorId + extension);
}

LoadedCatalog CatalogStore::Build(const std::string& json, std::string hash,
                                  const std::string& source, bool fromCache) const {
    LoadedCatalog c;
    c.data = Catalog::Parse(json, source);
    c.locator = Catalog::CreateLocator(c.data, settings_.Variables());
    c.hash = std::move(hash);
    c.source = source;
    c.fromCache = fromCache;
    return c;
}

LoadedCatalog CatalogStore::LoadBuiltIn(const std::string& path) const {
    auto json = Files::TryReadAll(path);
    if (!json)
        throw CatalogError(fmt::format("the built-in catalog {} cannot be read", path));
    return Build(*json, Sha256Hex(*json), path, false);
}

std::optional<LoadedCatalog> CatalogStore::LoadCached(const std::string& locatorId) const {
    // Built outside the try, so a locator id that CachedPath rejects throws to the caller instead
    // of counting as "no cached copy".
    const std::string jsonPath = CachedPath(locatorId, ".json");
    auto json = Files::TryReadAll(jsonPath);
    if (!json)
        return std::nullopt;
    const auto signature = Files::TryReadAll(CachedPath(locatorId, ".sig"));
    const auto hash = Files::TryReadAll(CachedPath(locatorId, ".hash"));
    try {
        return FromDownload(*json, hash.value_or(""), signature.value_or(""), jsonPath);
    } catch (const std::exception& e) {
        Log::Warning(
            fmt::format("Content: ignoring the cached catalog {}: {}", jsonPath, e.what()));
        return std::nullopt;
    }
}

LoadedCatalog CatalogStore::FromDownload(const std::string& json, const std::string& hashText,
                                         const std::string& signature,
                                         const std::string& source) const {
    // Checked first: without a key there is nothing to check a signature with, so the catalog is
    // refused whatever its hash says.
    if (settings_.publicKey.empty())
        throw CatalogError(fmt::format(
            "catalog {}: downloaded catalogs need the public key \"content.publicKey\" in the "
            "settings",
            source));
    const std::string actual = Sha256Hex(json);
    // The comparison is exact and Sha256Hex writes lowercase, so a hash file in uppercase digits
    // does not match.
    if (TrimHash(hashText) != actual)
        throw CatalogError(
            fmt::format("catalog {}: its hash file does not match its content", source));
    if (!CatalogSignature::Verify(settings_.publicKey, json, signature))
        throw CatalogError(fmt::format("catalog {}: the signature does not check", source));
    // Parsing starts only after both checks have passed. `fromCache` is true for a fresh download
    // as well.
    return Build(json, actual, source, true);
}

void CatalogStore::Cache(const std::string& locatorId, const std::string& json,
                         const std::string& hash, const std::string& signature,
                         const std::function<void()>& afterWrite) const {
    const std::array<std::pair<std::string, const std::string*>, 3> files{
        {{".json", &json}, {".hash", &hash}, {".sig", &signature}}};
    // Shares its indexes with `files`. An empty element means that the file did not exist, so
    // undoing the write removes it. All three are read before the first write replaces anything.
    std::array<std::optional<std::string>, 3> previous;
    try {
        for (std::size_t i = 0; i < files.size(); ++i)
            previous[i] = Files::TryReadAll(CachedPath(locatorId, files[i].first));
        for (const auto& [ext, bytes] : files)
            Files::WriteAtomic(CachedPath(locatorId, ext), *bytes);
        if (afterWrite)
            afterWrite();
    } catch (const std::exception& e) {
        // Leave the cache as it was: a half-cached update would be loaded at the next start.
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Each file has its own try, so one that cannot be restored does not keep the others
            // from being restored, and the first error is still the one thrown below.
            try {
                const std::string path = CachedPath(locatorId, files[i].first);
                if (previous[i])
                    Files::WriteAtomic(path, *previous[i]);
                else
                    Files::Remove(path);
            } catch (const std::exception& restore) {
                Log::Error(fmt::format("Content: restoring the cached catalog {} failed: {}",
                                       locatorId, restore.what()));
            }
        }
        throw ContentError(fmt::format("Unable to cache catalog {}: {}", locatorId, e.what()));
    }
}

}  // namespace Engine::Content
