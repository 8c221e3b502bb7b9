#pragma once
// The one facade through which scripts and the host reach the content system: address
// queries, the script location lookup, download planning for content updates, and plain
// forwarding of loads, downloads and releases. Stateless; main thread only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/ContentBundle.h"
#include "engine/content/MergeMode.h"
#include "engine/content/OperationHandle.h"
#include "engine/content/ResourceLocation.h"
#include "engine/content/ResourceLocator.h"
#include "engine/scene/Ref.h"
#include "framework/assets/AssetReferenceLua.h"
#include "framework/assets/ResourceDownloadInfo.h"

namespace Engine {
class Node;
class SceneObject;
class Sprite;
}  // namespace Engine

namespace Nexil {

class AddressableHelper {
  public:
    // Bundles with this key prefix carry the framework's own scripts; the host fetches them
    // itself, so update plans never list them.
    static constexpr const char* kFrameworkLuaBundlePrefix = "luascripts_assets_framework";
    // Priority of a bundle no integer-keyed entry depends on.
    static constexpr std::int32_t kNoPriority = 2147483647;

    // --- queries
    static bool IsInBundleMode() { return true; }
    static bool KeyExsit(const std::string& key);
    // Internal id of the first location of the reference's runtime key; "" (and an error in
    // the log) when no locator knows it.
    static std::string GetLuaLocation(const AssetReferenceLua& luaref);
    static std::string GetLuaLocation(const std::string& runtimeKey);
    // Internal id of the first location of the address; none when unknown.
    static std::optional<std::string> GetAssetPathByAddress(const std::string& address);
    // Known, and none of its dependencies has bytes left to download.
    static bool IsAddressExistAndFresh(const std::string& address);
    static bool IsADependOnB(const std::string& guidA, const std::string& guidB);
    // The bundles still to download, highest priority number first (bundles without a
    // priority before all others); downloadSize is the exact sum of their sizes.
    static std::vector<ResourceDownloadInfo> GetDownloadList(std::int64_t& downloadSize);

    // --- forwarding (the caller owns the returned handle)
    static Engine::Content::Handle<std::vector<std::shared_ptr<Engine::Content::ResourceLocator>>>
    UpdateCatalogs(std::vector<std::string> catalogs, bool autoReleaseHandle);
    static Engine::Content::Handle<std::vector<std::string>> CheckForCatalogUpdates(
        bool autoReleaseHandle);
    static Engine::Content::OperationHandle DownloadDependenciesAsync(const std::string& key,
                                                                      bool autoReleaseHandle);
    static Engine::Content::OperationHandle DownloadDependenciesAsync(
        const std::vector<std::string>& keys, Engine::Content::MergeMode mode,
        bool autoReleaseHandle);
    static Engine::Content::OperationHandle DownloadDependenciesAsync(
        const Engine::Content::LocationList& locations, bool autoReleaseHandle);
    static Engine::Content::Handle<std::int64_t> GetDownloadSizeAsync(
        const std::vector<std::string>& keys);
    static Engine::Content::Handle<std::int64_t> GetDownloadSizeAsync(const std::string& key);
    // Any kind: the location's own type.
    static Engine::Content::OperationHandle LoadAssetAsync(const std::string& key);
    static Engine::Content::Handle<std::shared_ptr<Engine::Content::BundleResource>>
    LoadBundleAsync(Engine::Content::LocationPtr location);
    static Engine::Content::OperationHandle LoadAssetsAsync(
        const std::vector<std::string>& keys, std::function<void(const std::any&)> callback,
        Engine::Content::MergeMode mode);
    static Engine::Content::Handle<std::shared_ptr<Engine::Sprite>> LoadSpriteAsync(
        const std::string& key);
    static Engine::Content::Handle<Engine::Ref<Engine::SceneObject>> InstantiateAsync(
        const std::string& key, Engine::Node* parent, bool instantiateInWorldSpace,
        bool trackHandle);
    // Rotation from Euler angles in degrees.
    static Engine::Content::Handle<Engine::Ref<Engine::SceneObject>> InstantiateAsync(
        const std::string& key, float posx, float posy, float posz, float rx, float ry, float rz,
        Engine::Node* parent, bool trackHandle);

    // --- release
    // An asset a load returned.
    static void ReleaseAsset(const void* obj);
    // Any handle (untyped, object, sprite, asset list, bundle).
    static void ReleaseAsset(const Engine::Content::OperationHandle& handle);
    static bool ReleaseInstance(Engine::SceneObject* instance);
    static bool ReleaseInstance(const Engine::Content::OperationHandle& handle);

  private:
    // First locator (in the content system's order) that knows the key.
    static std::optional<Engine::Content::LocationList> LocateFirst(const std::string& key);
};

}  // namespace Nexil
