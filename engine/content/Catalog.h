#pragma once
// The content catalog: which bundles exist and which assets they hold under which keys.
//
// catalog_<version>.json (UTF-8 JSON; nexil-pack writes it, keys in this order):
//   {
//     "format": "nexil-catalog", "version": 1,
//     "locatorId": "NexilMainContentCatalog",   the locator's id, also its cache name
//                                               ([A-Za-z0-9._-], 1..128 characters)
//     "contentVersion": "1042",                 informative
//     "remoteHash": "{RemoteLoadPath}/catalog_1042.hash",   optional: where updates appear
//     "bundles": [
//       { "name": "ui",                         unique; [A-Za-z0-9._-], 1..128 characters;
//                                               a key and the primary key of the bundle
//         "internalId": "{RemoteLoadPath}/ui_1f2e.bundle",
//         "provider": "Nexil.BundleProvider",
//         "size": 262144, "hash": "<SHA-256 of the file, 64 lowercase hex digits>" }
//     ],
//     "assets": [
//       { "internalId": "Assets/LuaSrc/framework/main.lua",   the entry name in its bundle
//         "type": "text",                        see ResourceType (text, sprite[], ...)
//         "provider": "Nexil.BundledAssetProvider",
//         "keys": ["framework/main.lua", "3b2f...", "lua"],   the first is the primary key
//         "dependencies": [0] }                  bundle indices; the first holds the entry
//     ]
//   }
//
// "{RuntimePath}" and "{RemoteLoadPath}" in internal ids are replaced when the catalog is
// loaded (the built-in content folder and the content host of the app's settings).
//
// catalog_<version>.hash holds the SHA-256 hex of the JSON file's bytes and nothing else;
// catalog_<version>.sig the base64 Ed25519 signature of those bytes (CatalogSignature).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/ResourceLocationMap.h"

namespace Engine::Content {

struct CatalogBundle {
    std::string name;
    std::string internalId;
    std::string provider;
    std::int64_t size = 0;
    std::string hash;
};

struct CatalogAsset {
    std::string internalId;
    std::string type;
    std::string provider;
    std::vector<std::string> keys;
    std::vector<int> dependencies;
};

struct CatalogData {
    std::string locatorId = "NexilMainContentCatalog";
    std::string contentVersion;
    std::string remoteHash;
    std::vector<CatalogBundle> bundles;
    std::vector<CatalogAsset> assets;
};

class Catalog {
  public:
    // Throws CatalogError (naming `sourceName` and the faulty element) for malformed JSON,
    // unknown fields or types, unsafe names, bad hashes or dependency indices.
    static CatalogData Parse(std::string_view json, const std::string& sourceName);
    // Deterministic text: the same data gives the same bytes.
    static std::string Write(const CatalogData& data);

    // The locator of the catalog, with placeholders replaced by `variables` ({"RuntimePath":
    // "/app/content"}); throws CatalogError for a placeholder without a value.
    static std::shared_ptr<ResourceLocationMap> CreateLocator(
        const CatalogData& data, const std::map<std::string, std::string>& variables);
    static std::string Expand(const std::string& text,
                              const std::map<std::string, std::string>& variables);

    // Names that may become file names in the cache.
    static bool IsSafeName(std::string_view name);
};

}  // namespace Engine::Content
