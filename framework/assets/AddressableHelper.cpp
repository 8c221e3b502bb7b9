/*
 * Address queries, download planning and pass-through calls over ContentSystem, with no state of
 * its own. The queries that look up a key go through LocateFirst, which asks the locators in order
 * and keeps the answer of the first that knows it. The planner instead walks the full table of
 * each locator it can enumerate, sizes the bundles and sorts them by priorities found in the
 * catalog's own integer keys. Below it, loads, downloads, instantiation and releases are handed to
 * ContentSystem, whose results come back unchanged.
 */
#include "framework/assets/AddressableHelper.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/ResourceLocationMap.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/render/Sprite.h"
#include "framework/assets/IntegerText.h"

namespace Nexil {

using namespace Engine::Content;

namespace {

// Asks the location's own size data what it still costs. A location without size data counts as 0,
// so it never makes an address look stale.
std::int64_t BytesToDownload(const ResourceLocation& location) {
    const auto& data = location.Data();
    return data ? data->ComputeSize(location) : 0;
}

// First occurrence of each location object, in order.
LocationList UniqueByIdentity(const LocationList& locations) {
    // Compares addresses of location objects, not their keys: two separate objects with the same
    // primary key both stay. Null entries are dropped, so callers may dereference each result.
    LocationList out;
    std::unordered_set<const ResourceLocation*> seen;
    for (const auto& l : locations)
        if (l && seen.insert(l.get()).second)
            out.push_back(l);
    return out;
}

}  // namespace

// The search stops at the first locator that answers true, even if its list is empty; later
// locators are not merged in. That is why the callers test both for no result and for an empty
// list before they use front().
std::optional<LocationList> AddressableHelper::LocateFirst(const std::string& key) {
    for (const auto& locator : ContentSystem::ResourceLocators()) {
        // Declared inside the loop so that nothing a failed locator may have written reaches the
        // next one.
        LocationList found;
        if (locator && locator->Locate(key, ResourceType::Any(), found))
            return found;
    }
    return std::nullopt;
}

bool AddressableHelper::KeyExsit(const std::string& key) {
    const auto found = LocateFirst(key);
    return found && !found->empty();
}

std::string AddressableHelper::GetLuaLocation(const AssetReferenceLua& luaref) {
    return GetLuaLocation(luaref.RuntimeKey());
}

// The key is looked up without a type filter, and the first location wins when there are several.
// An unknown key is logged here, so a caller only has to test for the empty string.
std::string AddressableHelper::GetLuaLocation(const std::string& runtimeKey) {
    const auto found = LocateFirst(runtimeKey);
    if (!found || found->empty()) {
        Engine::Log::Error("can't find lua file, guid:" + runtimeKey);
        return "";
    }
    return found->front()->InternalId();
}

// Same lookup as GetLuaLocation, but a miss is an ordinary answer here: it returns no value and
// writes nothing to the log.
std::optional<std::string> AddressableHelper::GetAssetPathByAddress(const std::string& address) {
    const auto found = LocateFirst(address);
    if (!found || found->empty())
        return std::nullopt;
    return found->front()->InternalId();
}

// Only the dependencies are sized, not the address's own locations. A known address with no
// dependencies therefore sums to 0 and counts as fresh.
bool AddressableHelper::IsAddressExistAndFresh(const std::string& address) {
    const auto found = LocateFirst(address);
    if (!found || found->empty())
        return false;
    LocationList dependencies;
    for (const auto& location : *found)
        dependencies.insert(dependencies.end(), location->Dependencies().begin(),
                            location->Dependencies().end());
    std::int64_t total = 0;
    // Several locations of one address can share a bundle; each location object is sized once.
    for (const auto& dependency : UniqueByIdentity(dependencies))
        total += BytesToDownload(*dependency);
    return total == 0;
}

bool AddressableHelper::IsADependOnB(const std::string& guidA, const std::string& guidB) {
    (void)guidA;
    (void)guidB;
    return false;
}

// Works in three steps: gather a priority for each bundle key and the locations with bytes left,
// drop repeats across locators, then sort. The sort has to wait until all locators are read,
// because a later one can still lower a bundle's priority.
std::vector<ResourceDownloadInfo> AddressableHelper::GetDownloadList(std::int64_t& downloadSize) {
    std::unordered_map<std::string, std::int32_t> priorities;
    std::vector<ResourceDownloadInfo> found;
    std::int64_t total = 0;
    for (const auto& locator : ContentSystem::ResourceLocators()) {
        // Only a ResourceLocationMap exposes its whole table through Locations(); other kinds of
        // locator add nothing to the plan.
        const auto* map = dynamic_cast<const ResourceLocationMap*>(locator.get());
        if (map == nullptr)
            continue;
        LocationList working;
        for (const auto& [key, locations] : map->Locations()) {
            working.insert(working.end(), locations.begin(), locations.end());
            // A key that reads as a 32-bit integer is taken as the priority of the bundles its
            // locations depend on. Other keys still had their locations added to the working list
            // above.
            const auto priority = ParseInteger<std::int32_t>(key);
            if (!priority)
                continue;
            for (const auto& location : locations) {
                for (const auto& dependency : location->Dependencies()) {
                    if (dependency->Type().kind != AssetKind::Bundle)
                        continue;
                    // A bundle reached from several integer keys keeps the smallest number. Under
                    // keys "5" and "2" it ends with 2, whichever key the map yields first.
                    auto [it, inserted] =
                        priorities.try_emplace(dependency->PrimaryKey(), *priority);
                    if (!inserted)
                        it->second = std::min(it->second, *priority);
                }
            }
        }
        // The same location is often listed under several keys, so repeats go before sizing;
        // otherwise its bytes would be added once per key.
        for (const auto& location : UniqueByIdentity(working)) {
            if (!location->Data() || location->PrimaryKey().starts_with(kFrameworkLuaBundlePrefix))
                continue;
            const std::int64_t size = BytesToDownload(*location);
            // Nothing left to fetch, so the location stays out of the plan.
            if (size < 1)
                continue;
            total += size;
            found.push_back({location, size});
        }
    }
    // The exact total: a plan above 2 GiB must not wrap around on the update screen.
    downloadSize = total;

    std::vector<ResourceDownloadInfo> list;
    // Repeats within one locator are gone by now; this catches a location object shared by two
    // locators. The first entry is kept.
    std::set<std::pair<const ResourceLocation*, std::int64_t>> seen;
    for (auto& info : found)
        if (seen.emplace(info.location.get(), info.size).second)
            list.push_back(std::move(info));

    // Priorities are stored by primary key, so distinct location objects with the same key share
    // one.
    const auto priorityOf = [&](const ResourceDownloadInfo& info) {
        const auto it = priorities.find(info.location->PrimaryKey());
        return it == priorities.end() ? kNoPriority : it->second;
    };
    // Descending: bundles with priorities 2, 9 and none come out as none (2147483647), 9, 2. The
    // comparison must stay strict, as std::sort requires, and entries of equal priority have no
    // fixed order.
    std::sort(list.begin(), list.end(),
              [&](const ResourceDownloadInfo& a, const ResourceDownloadInfo& b) {
                  return priorityOf(a) > priorityOf(b);
              });
    return list;
}

// --- forwarding

Handle<std::vector<std::shared_ptr<ResourceLocator>>> AddressableHelper::UpdateCatalogs(
    std::vector<std::string> catalogs, bool autoReleaseHandle) {
    return ContentSystem::UpdateCatalogs(std::move(catalogs), autoReleaseHandle);
}

Handle<std::vector<std::string>> AddressableHelper::CheckForCatalogUpdates(bool autoReleaseHandle) {
    return ContentSystem::CheckForCatalogUpdates(autoReleaseHandle);
}

OperationHandle AddressableHelper::DownloadDependenciesAsync(const std::string& key,
                                                             bool autoReleaseHandle) {
    return ContentSystem::DownloadDependenciesAsync(key, autoReleaseHandle);
}

OperationHandle AddressableHelper::DownloadDependenciesAsync(const std::vector<std::string>& keys,
                                                             MergeMode mode,
                                                             bool autoReleaseHandle) {
    return ContentSystem::DownloadDependenciesAsync(keys, mode, autoReleaseHandle);
}

OperationHandle AddressableHelper::DownloadDependenciesAsync(const LocationList& locations,
                                                             bool autoReleaseHandle) {
    return ContentSystem::DownloadDependenciesAsync(locations, autoReleaseHandle);
}

Handle<std::int64_t> AddressableHelper::GetDownloadSizeAsync(const std::vector<std::string>& keys) {
    return ContentSystem::GetDownloadSizeAsync(keys);
}

Handle<std::int64_t> AddressableHelper::GetDownloadSizeAsync(const std::string& key) {
    return ContentSystem::GetDownloadSizeAsync(key);
}

OperationHandle AddressableHelper::LoadAssetAsync(const std::string& key) {
    return ContentSystem::LoadAssetAsync(key, ResourceType::Any());
}

Handle<std::shared_ptr<BundleResource>> AddressableHelper::LoadBundleAsync(LocationPtr location) {
    return ContentSystem::LoadBundleAsync(std::move(location));
}

OperationHandle AddressableHelper::LoadAssetsAsync(const std::vector<std::string>& keys,
                                                   std::function<void(const std::any&)> callback,
                                                   MergeMode mode) {
    return ContentSystem::LoadAssetsAsync(keys, ResourceType::Any(), std::move(callback), mode);
}

Handle<std::shared_ptr<Engine::Sprite>> AddressableHelper::LoadSpriteAsync(const std::string& key) {
    return ContentSystem::LoadAssetAsync<Engine::Sprite>(key);
}

Handle<Engine::Ref<Engine::SceneObject>> AddressableHelper::InstantiateAsync(
    const std::string& key, Engine::Node* parent, bool instantiateInWorldSpace, bool trackHandle) {
    return ContentSystem::InstantiateAsync(key, parent, instantiateInWorldSpace, trackHandle);
}

Handle<Engine::Ref<Engine::SceneObject>> AddressableHelper::InstantiateAsync(
    const std::string& key, float posx, float posy, float posz, float rx, float ry, float rz,
    Engine::Node* parent, bool trackHandle) {
    // Position and rotation are passed as one placement; this overload has no world-space switch,
    // unlike the one above.
    return ContentSystem::InstantiateAsync(key, Engine::Vector3{posx, posy, posz},
                                           Engine::EulerToQuaternion({rx, ry, rz}), parent,
                                           trackHandle);
}

// --- release

void AddressableHelper::ReleaseAsset(const void* obj) {
    ContentSystem::ReleaseAsset(obj);
}

// Pass the handle itself. Its address would convert to const void* and select the asset overload
// instead.
void AddressableHelper::ReleaseAsset(const OperationHandle& handle) {
    ContentSystem::Release(handle);
}

bool AddressableHelper::ReleaseInstance(Engine::SceneObject* instance) {
    return ContentSystem::ReleaseInstance(instance);
}

bool AddressableHelper::ReleaseInstance(const OperationHandle& handle) {
    return ContentSystem::ReleaseInstance(handle);
}

}  // namespace Nexil
