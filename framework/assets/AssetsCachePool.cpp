/*
 * Keeps engine objects under string keys in one map shared by the process. Objects enter through a
 * liveness check, but are not checked again when read, so an entry can outlive its object. The map
 * has no lock.
 */
#include "framework/assets/AssetsCachePool.h"

#include "engine/core/StateReset.h"

namespace Nexil {

AssetsCachePool& AssetsCachePool::Instance() {
    // Lives for the whole process; an engine state reset empties it.
    static AssetsCachePool _instance;
    // The static initialiser runs once, so the reset callback is registered on first use and not
    // on each call.
    static const bool registered = [] {
        Engine::StateReset::Register("Nexil::AssetsCachePool", [] { _instance.clearAll(); });
        return true;
    }();
    (void)registered;
    return _instance;
}

bool AssetsCachePool::cacheVelmorObject(const std::string& key, CachedObject uObject,
                                        bool replace) {
    // Checked before the lookup, so a dead object can't push out a live entry.
    if (!uObject.IsAlive())
        return false;
    const auto it = _cachedAssets.find(key);
    if (it != _cachedAssets.end()) {
        if (!replace)
            return false;
        it->second = std::move(uObject);
        return true;
    }
    _cachedAssets.emplace(key, std::move(uObject));
    return true;
}

// Returns a copy, which stays usable after the entry is released.
CachedObject AssetsCachePool::getCachedVelmorObject(const std::string& key) const {
    const auto it = _cachedAssets.find(key);
    return it == _cachedAssets.end() ? CachedObject{} : it->second;
}

bool AssetsCachePool::releaseCachedAsset(const std::string& key) {
    return _cachedAssets.erase(key) > 0;
}

bool AssetsCachePool::isAssetCached(const std::string& key) const {
    return _cachedAssets.contains(key);
}

std::vector<std::string> AssetsCachePool::getCachedAssetsKey() const {
    std::vector<std::string> keys;
    keys.reserve(_cachedAssets.size());
    for (const auto& [key, object] : _cachedAssets)
        keys.push_back(key);
    return keys;
}

void AssetsCachePool::clearAll() {
    _cachedAssets.clear();
}

}  // namespace Nexil
