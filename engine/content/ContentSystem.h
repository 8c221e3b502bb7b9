#pragma once
// The addressable content system: content found by key (address, label, content id) through
// catalogs, loaded from zip bundles that ship with the app or are downloaded from a content
// host into a verified cache, with reference-counted operations whose callbacks run on the
// main thread from Update(). Class-wide state, main thread only; the engine's state reset
// drops everything.
//
// Start-up: Initialize() reads the content settings (ContentSettings), loads the built-in
// catalogs and, for each, the cached copy of an earlier update when its signature checks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/ContentBundle.h"
#include "engine/content/MergeMode.h"
#include "engine/content/OperationHandle.h"
#include "engine/content/ResourceLocator.h"
#include "engine/content/ResourceManager.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Math.h"
#include "engine/scene/Ref.h"

namespace Engine {
class Node;
class SceneObject;
}  // namespace Engine

namespace Engine::Content {

class DownloadCache;
class ResourceProvider;
struct ContentSettings;

class ContentSystem {
  public:
    // --- start-up
    // Completes within the call; its result is the main catalog's locator. A second call
    // returns the first operation (one more reference).
    static Handle<std::shared_ptr<ResourceLocator>> Initialize();
    static bool IsInitialized();
    static const ContentSettings& Settings();
    // Locators in order: the built-in catalogs (or their updated copies) first.
    static std::vector<std::shared_ptr<ResourceLocator>> ResourceLocators();

    // --- lookup (first locator that knows a key wins)
    static bool Locate(const std::string& key, const ResourceType& type, LocationList& locations);
    static LocationList Locate(const std::vector<std::string>& keys, MergeMode mode,
                               const ResourceType& type = ResourceType::Any());
    static Handle<LocationList> LoadResourceLocationsAsync(
        const std::vector<std::string>& keys, MergeMode mode,
        const ResourceType& type = ResourceType::Any());
    static Handle<LocationList> LoadResourceLocationsAsync(
        const std::string& key, const ResourceType& type = ResourceType::Any());

    // --- loading
    // One asset: the first location of the key that serves the type. Any loads the
    // location's own type. An unknown key gives a failed handle (InvalidKeyException).
    static OperationHandle LoadAssetAsync(const std::string& key, const ResourceType& type);
    static OperationHandle LoadAssetAsync(LocationPtr location, const ResourceType& type);
    template <class T>
    static Handle<typename LoadResultOf<T>::type> LoadAssetAsync(const std::string& key) {
        using R = typename LoadResultOf<T>::type;
        return Handle<R>(LoadAssetAsync(key, RequestOf<R>::Type()));
    }
    // Every asset the keys select (merged by mode); the result is a list in location order;
    // `callback` sees each asset as it loads.
    static OperationHandle LoadAssetsAsync(const std::vector<std::string>& keys,
                                           const ResourceType& type,
                                           std::function<void(const std::any&)> callback,
                                           MergeMode mode);
    template <class T>
    static Handle<std::vector<std::shared_ptr<T>>> LoadAssetsAsync(
        const std::vector<std::string>& keys, std::function<void(std::shared_ptr<T>)> callback,
        MergeMode mode) {
        std::function<void(const std::any&)> each;
        if (callback)
            each = [cb = std::move(callback)](const std::any& a) {
                cb(ResultCast<std::shared_ptr<T>>::From(a));
            };
        return Handle<std::vector<std::shared_ptr<T>>>(
            LoadAssetsAsync(keys, RequestOf<std::shared_ptr<T>>::Type(), std::move(each), mode));
    }
    static Handle<std::shared_ptr<BundleResource>> LoadBundleAsync(LocationPtr location);

    // --- instances of templates
    // Under `parent` (none: the world root); worldSpace keeps the template's world placement
    // instead of applying its local one under the parent. With trackHandle, ReleaseInstance
    // of the object releases the template.
    static Handle<Ref<SceneObject>> InstantiateAsync(const std::string& key, Node* parent = nullptr,
                                                     bool instantiateInWorldSpace = false,
                                                     bool trackHandle = true);
    static Handle<Ref<SceneObject>> InstantiateAsync(const std::string& key, Vector3 position,
                                                     Quaternion rotation, Node* parent = nullptr,
                                                     bool trackHandle = true);
    // Destroys an object made by InstantiateAsync (tracked) and releases its operation; false
    // for any other object.
    static bool ReleaseInstance(SceneObject* instance);
    static bool ReleaseInstance(const OperationHandle& handle);

    // --- release
    static void Release(const OperationHandle& handle);
    // Releases one load of an asset that LoadAssetAsync returned; false (and an error in the
    // log) for an object the content system did not load.
    static bool ReleaseAsset(const void* asset);
    template <class T>
    static bool Release(const std::shared_ptr<T>& asset) {
        return ReleaseAsset(asset.get());
    }

    // --- downloads
    // Bytes still to download for every bundle the keys (union) depend on.
    static Handle<std::int64_t> GetDownloadSizeAsync(const std::vector<std::string>& keys);
    static Handle<std::int64_t> GetDownloadSizeAsync(const std::string& key);
    // Downloads (and loads) the bundles the keys depend on; the result is the list of bundle
    // resources. With autoReleaseHandle the handle is released after its callbacks ran.
    static OperationHandle DownloadDependenciesAsync(const std::vector<std::string>& keys,
                                                     MergeMode mode,
                                                     bool autoReleaseHandle = false);
    static OperationHandle DownloadDependenciesAsync(const std::string& key,
                                                     bool autoReleaseHandle = false);
    static OperationHandle DownloadDependenciesAsync(const LocationList& locations,
                                                     bool autoReleaseHandle = false);
    // Removes the cached bundles the keys depend on.
    static Handle<bool> ClearDependencyCacheAsync(const std::vector<std::string>& keys,
                                                  bool autoReleaseHandle = true);
    // Empties the whole bundle download cache.
    static void ClearBundleCache();

    // --- catalog updates
    // Ids of the catalogs whose remote hash differs from the loaded one.
    static Handle<std::vector<std::string>> CheckForCatalogUpdates(bool autoReleaseHandle = true);
    // Downloads, checks (hash and signature), caches and loads the given catalogs (none: every
    // catalog with an update); the result is the new locators. After caching a catalog the
    // cached hook runs; when it throws, the update fails and the cache stays as it was.
    static Handle<std::vector<std::shared_ptr<ResourceLocator>>> UpdateCatalogs(
        std::vector<std::string> catalogIds = {}, bool autoReleaseHandle = true);
    static void SetCatalogCachedHook(std::function<void()> hook);

    // --- providers and ids
    // Applied to every location before its provider loads it.
    static void SetInternalIdTransformFunc(ResourceManager::Transform transform);
    static const ResourceManager::Transform& InternalIdTransformFunc();
    static std::string TransformInternalId(const ResourceLocation& location);
    // Adds (or replaces, by id) a provider; the standard ones are there from the start.
    static void RegisterProvider(std::shared_ptr<ResourceProvider> provider);
    static const std::string& RuntimePath();
    static const std::string& CacheFolder();
    static const DownloadCache& Cache();

    // --- frames
    // Main thread, once per frame: runs completions and callbacks.
    static void Update();
    // Runs Update in every frame's dispatcher phase.
    static FrameLoop::HandlerId Attach(FrameLoop& loop);
    static ResourceManager& Manager();

    static void Reset();
};

}  // namespace Engine::Content
