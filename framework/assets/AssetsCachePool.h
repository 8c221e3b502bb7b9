#pragma once
// A process-wide map from a script-chosen key to a loaded engine object, so scripts fetch an
// asset again without another load. It only keeps references: it never loads or releases
// anything in the content system, and releasing an entry only forgets it. An entry whose
// object was destroyed stays until released, but typed lookups answer null for it.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/assets/CachedObject.h"

namespace Nexil {

class AssetsCachePool {
  public:
    static AssetsCachePool& Instance();

    // False for a null or destroyed object, and for a present key when replace is false (the
    // old entry stays); otherwise stores it, replacing any old entry.
    bool cacheVelmorObject(const std::string& key, CachedObject uObject, bool replace = true);
    template <class T>
    bool cacheAsset(const std::string& key, const std::shared_ptr<T>& assetObj,
                    bool replace = true) {
        return cacheVelmorObject(key, CachedObject::Of(assetObj), replace);
    }
    // The stored object (also a destroyed one), or an empty one.
    CachedObject getCachedVelmorObject(const std::string& key) const;
    // The stored object when it is alive and a T.
    template <class T>
    std::shared_ptr<T> getCachedAsset(const std::string& key) const {
        const auto it = _cachedAssets.find(key);
        return it == _cachedAssets.end() ? nullptr : it->second.template As<T>();
    }
    bool releaseCachedAsset(const std::string& key);
    // Present, also when its object was destroyed.
    bool isAssetCached(const std::string& key) const;
    // All keys, in the map's order.
    std::vector<std::string> getCachedAssetsKey() const;
    void clearAll();

  private:
    AssetsCachePool() = default;
    std::unordered_map<std::string, CachedObject> _cachedAssets;
};

}  // namespace Nexil
