#pragma once
// Where catalogs come from and go to: the built-in catalogs (trusted as part of the app), the
// catalogs downloaded by updates (trusted only with a valid signature) and their copies in
// the cache, <cacheFolder>/catalogs/<locatorId>.json, .hash and .sig, which replace the
// built-in catalog of the same locator id at start when their signature still checks.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/content/Catalog.h"
#include "engine/content/ContentSettings.h"

namespace Engine::Content {

struct LoadedCatalog {
    CatalogData data;
    std::shared_ptr<ResourceLocationMap> locator;
    std::string hash;  // what an update check compares the remote hash with
    std::string source;
    bool fromCache = false;
};

class CatalogStore {
  public:
    explicit CatalogStore(ContentSettings settings) : settings_(std::move(settings)) {}

    // Throws CatalogError.
    LoadedCatalog LoadBuiltIn(const std::string& path) const;
    // None when there is no cached copy; a copy that does not check is logged and ignored.
    std::optional<LoadedCatalog> LoadCached(const std::string& locatorId) const;
    // A downloaded catalog: the hash must be the JSON's SHA-256 and the signature must check
    // against the app's public key. Throws CatalogError.
    LoadedCatalog FromDownload(const std::string& json, const std::string& hashText,
                               const std::string& signature, const std::string& source) const;
    // Writes the three files, then runs `afterWrite` (the app's hook). When anything fails,
    // the previous copy is put back and ContentError("Unable to cache catalog ...") is thrown.
    void Cache(const std::string& locatorId, const std::string& json, const std::string& hash,
               const std::string& signature, const std::function<void()>& afterWrite) const;

    std::string CachedPath(const std::string& locatorId, const std::string& extension) const;

  private:
    LoadedCatalog Build(const std::string& json, std::string hash, const std::string& source,
                        bool fromCache) const;
    ContentSettings settings_;
};

// The text of a hash file without surrounding white space.
std::string TrimHash(const std::string& text);

}  // namespace Engine::Content
