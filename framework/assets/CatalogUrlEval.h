#pragma once
// Picks the target content version and the download host of a content update at run time:
// installed as the content system's internal-id transform, it pins catalog hash files to
// DstResVersion, swaps remote hosts for ResDownloadPath and sends remote bundles that also ship
// inside the app to the built-in copy. It also keeps the version of the last downloaded
// content ("my_cached_res_version.txt" in the content cache folder) and reads the built-in
// version from the app's local bundle list. Class-wide state; main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace Engine::Content {
class ResourceLocation;
}

namespace Nexil {

class CatalogUrlEval {
  public:
    static constexpr const char* kResVersionFileName = "my_cached_res_version.txt";

    // The version the update is to reach; 0 or less: no specific version.
    static inline std::int64_t DstResVersion = 0;
    // Base URL (scheme, host, optional port and path prefix, no trailing '/') that replaces the
    // scheme and host of remote ids; empty: no replacement. Scripts can only set it.
    static void SetResDownloadPath(std::string path) { s_resDownloadPath = std::move(path); }
    // The built-in resource that lists the bundles shipped inside the app; only its name
    // without extension is used for the lookup.
    static inline std::string LocalAbConfigName = "local_asset_bundles.txt";

    // Reads both versions, loads the local bundle list and installs the transform (and the
    // catalog-cached hook). May run again: each run replaces the map and the transform.
    static void Init(std::int64_t& builtinVersion, std::int64_t& cacheVersion);
    // True with the stored version when the file exists and parses; false with 0 otherwise.
    static bool ReadCacheResVersion(std::int64_t& cacheResVersion);
    // Writes DstResVersion when it is 0 or more; write failures propagate.
    static void SaveCurResVersion();
    static void DeleteCacheResVersionFile();
    // Clears the bundle download cache, the version file and the whole content cache folder
    // (cached catalogs included). Never fails; problems are logged.
    static void DeleteBundleCache();
    // No target version, no host replacement, empty map; the transform stays installed.
    static void Cleanup();

    // Makes the content system call SaveCurResVersion after it cached a downloaded catalog.
    static void InstallCatalogHook();
    // Back to the state before the first Init (engine state reset).
    static void Reset();

  private:
    static std::string ReplaceResDownloadPath(const std::string& path);
    static std::string InternalIdTransFunc(const Engine::Content::ResourceLocation& location);
    static std::string BuiltInBundlePath(const std::string& id);
    static std::string ResVersionCachePath();

    static inline std::string s_resDownloadPath;
    static inline std::optional<std::unordered_map<std::string, std::string>> _localBundles;
};

}  // namespace Nexil
