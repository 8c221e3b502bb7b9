/*
 * Turns keys into loaded assets, scene objects, bundle downloads and catalog updates, all through
 * one process-wide State reached by S() and M(). Starting up builds the settings and the manager,
 * then reads the catalogs; after that Locate maps keys to locations, and the ResourceManager turns
 * locations into operations that callers hold as handles. Callbacks hold the operation they are to
 * complete weakly and give up when it is gone. The `assets` and `instances` tables let callers
 * release by object instead of by handle. Update passes each frame on to the manager, and Reset
 * swaps in an empty State.
 */
#include "engine/content/ContentSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/content/BundleProvider.h"
#include "engine/content/BundleSizeData.h"
#include "engine/content/BundledAssetProvider.h"
#include "engine/content/CatalogStore.h"
#include "engine/content/ContentError.h"
#include "engine/content/ContentSettings.h"
#include "engine/content/DownloadCache.h"
#include "engine/content/TextDataProvider.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Template.h"

namespace Engine::Content {

namespace {

// One loaded catalog and the place its update hash is fetched from. Lookups walk these entries in
// order, so the position is the priority; an update replaces its entry in place and keeps that
// priority.
struct CatalogEntry {
    LoadedCatalog catalog;
    LocationPtr remoteHash;  // none when the catalog has no update location
};

// A tracked instance with the operation that made it, so that ReleaseInstance can get from the
// object back to the operation and its references.
struct Instance {
    Ref<SceneObject> object;
    std::shared_ptr<AsyncOperation> op;
};

// Everything that Reset discards. `settings` and `manager` are null until M() first runs, and
// `catalogs` is empty until Initialize has succeeded.
struct State {
    std::unique_ptr<ContentSettings> settings;
    std::unique_ptr<ResourceManager> manager;
    std::vector<CatalogEntry> catalogs;
    std::shared_ptr<AsyncOperation> initOp;
    std::function<void()> cachedHook;
    // From an asset's address to the operations that loaded it, one element for each successful
    // LoadAssetAsync call. The pointers are weak, so the table itself keeps nothing loaded.
    std::unordered_map<const void*, std::vector<std::weak_ptr<AsyncOperation>>> assets;
    // Keyed by the object's instance id. Holds only instances made with `trackHandle`.
    std::unordered_map<int, Instance> instances;
};

// Never destroyed: code running at process exit may still reach it (state resets).
std::unique_ptr<State>& StatePtr() {
    static auto* state = new std::unique_ptr<State>();
    return *state;
}

// Creates the state on first use and registers Reset at that moment. Reset leaves a new State
// behind instead of null, so the registration does not run a second time.
State& S() {
    auto& s = StatePtr();
    if (!s) {
        StateReset::Register("Engine::Content::ContentSystem", [] { ContentSystem::Reset(); });
        s = std::make_unique<State>();
    }
    return *s;
}

// Builds the settings and the manager together on first use. Settings changed later have no effect
// here until Reset. Code that reads `S().settings` must have called M() before, since S() alone
// leaves it null.
ResourceManager& M() {
    State& s = S();
    if (!s.manager) {
        s.settings = std::make_unique<ContentSettings>(ContentSettings::FromSettings());
        ResourceManager::Options o;
        o.bundleCacheFolder = s.settings->BundleCacheFolder();
        o.maxConcurrentDownloads = s.settings->maxConcurrentDownloads;
        o.progressLine = s.settings->progressLine;
        s.manager = std::make_unique<ResourceManager>(o);
        s.manager->AddProvider(std::make_shared<BundleProvider>());
        s.manager->AddProvider(std::make_shared<BundledAssetProvider>());
        s.manager->AddProvider(std::make_shared<TextDataProvider>());
    }
    return *s.manager;
}

// Gives a request that cannot start a handle that has already failed. The caller finds the error
// in the operation, where it would find an asynchronous failure, and does not need a second way of
// handling errors.
OperationHandle Failed(const std::string& name, std::exception_ptr error) {
    auto op = M().CreateOperation(name);
    op->logFailure = true;
    op->Complete({}, false, error);
    return OperationHandle(op);
}

std::string KeysText(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys)
        out += (out.empty() ? "" : ", ") + k;
    return out;
}

// The address under which `assets` files a result. any_cast matches exact types only, so an asset
// type without a branch here gives null, is not recorded by LoadAssetAsync and cannot be released
// through ReleaseAsset.
const void* AssetIdentity(const std::any& a) {
    if (auto p = std::any_cast<std::shared_ptr<TextAsset>>(&a))
        return p->get();
    if (auto p = std::any_cast<std::shared_ptr<Texture2D>>(&a))
        return p->get();
    if (auto p = std::any_cast<std::shared_ptr<Sprite>>(&a))
        return p->get();
    if (auto p = std::any_cast<std::shared_ptr<Template>>(&a))
        return p->get();
    if (auto p = std::any_cast<std::shared_ptr<BundleResource>>(&a))
        return p->get();
    return nullptr;
}

// Drops the caller's reference at once, as Initialize keeps one for the system. A start that
// failed is not retried here, because `initOp` stays set; the lookups that follow then find no
// catalogs.
void EnsureInitialized() {
    if (!S().initOp)
        ContentSystem::Initialize().Release();
}

// Bundles that the locations are or depend on, first occurrence kept.
LocationList BundlesOf(const LocationList& locations) {
    LocationList out;
    // Compares locations by address, not by URL. With A depending on b1 and b2, and B on b2 and
    // b3, the result is b1, b2, b3.
    std::unordered_set<const ResourceLocation*> seen;
    auto add = [&](const LocationPtr& l) {
        if (l->Type().kind == AssetKind::Bundle && seen.insert(l.get()).second)
            out.push_back(l);
    };
    for (const auto& l : locations) {
        add(l);
        for (const auto& d : l->Dependencies())
            add(d);
    }
    return out;
}

// Reads `S().settings`, so M() must have run. The placeholders in the hash URL are filled in here,
// once for each loaded catalog.
CatalogEntry MakeEntry(LoadedCatalog catalog) {
    CatalogEntry e;
    if (!catalog.data.remoteHash.empty()) {
        try {
            const std::string url =
                Catalog::Expand(catalog.data.remoteHash, S().settings->Variables());
            e.remoteHash = std::make_shared<const ResourceLocation>(
                url, TextDataProvider::kId, catalog.data.locatorId + "RemoteHash",
                ResourceType::Of(AssetKind::Text));
        } catch (const CatalogError& error) {
            // An app without a content host still runs its built-in content.
            Log::Warning(fmt::format("Content: catalog {} cannot check for updates: {}",
                                     catalog.data.locatorId, error.what()));
        }
    }
    // Moved last, because the code above still reads `catalog.data`.
    e.catalog = std::move(catalog);
    return e;
}

// Changes the extension in front of a query: "catalog_1.hash?v=2" from ".hash" to ".json" gives
// "catalog_1.json?v=2". A path that does not end in `from` gives an empty string, which
// StartUpdate takes as an error.
std::string SwapExtension(const std::string& url, const std::string& from, const std::string& to) {
    const std::size_t q = url.find('?');
    const std::string path = url.substr(0, q);
    if (path.size() < from.size() ||
        path.compare(path.size() - from.size(), from.size(), from) != 0)
        return "";
    return path.substr(0, path.size() - from.size()) + to +
           (q == std::string::npos ? "" : url.substr(q));
}

// Serves results that were requested as Text and as Bytes, since both are read as a TextAsset.
// Another type or a null pointer gives empty text.
std::string TextOf(const std::any& a) {
    if (auto p = std::any_cast<std::shared_ptr<TextAsset>>(&a); p && *p)
        return (*p)->bytes;
    return "";
}

// Makes `op` follow `group`: the group lives as long as the operation and gives its progress, a
// failed group fails the operation, and a successful one hands its results to `onResults`.
void FollowGroup(
    const std::shared_ptr<AsyncOperation>& op, OperationHandle group,
    std::function<void(AsyncOperation& self, const std::vector<std::any>& results)> onResults) {
    op->destroy = [group](AsyncOperation&) {
        if (group.IsValid())
            group.Release();
    };
    op->progress = [group] { return group.IsValid() ? group.PercentComplete() : 0.0f; };
    // Weak because `op` already holds the group through `destroy` and `progress`; a strong pointer
    // in the group's callback would close a cycle that keeps both alive.
    std::weak_ptr<AsyncOperation> weak = op;
    group.operation()->OnDone([weak, onResults = std::move(onResults)](AsyncOperation& g) {
        auto self = weak.lock();
        if (!self || self->Destroyed())
            return;
        if (g.Status() != OperationStatus::Succeeded) {
            self->Complete({}, false, g.Exception());
            return;
        }
        onResults(*self, std::any_cast<const std::vector<std::any>&>(g.Result()));
    });
}

// Fetches the hash of every catalog in `ids` (all with an update location when empty) and
// completes with the ids whose hash differs.
OperationHandle StartCheck(const std::vector<std::string>& ids) {
    State& s = S();
    std::vector<OperationHandle> fetches;
    // `order[i]` names the catalog whose hash is fetched by `fetches[i]`. The callback pairs
    // results with ids by index, so both lists must grow together, after the same `continue`.
    std::vector<std::string> order;
    for (const CatalogEntry& e : s.catalogs) {
        const std::string& id = e.catalog.data.locatorId;
        if (!e.remoteHash || (!ids.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()))
            continue;
        fetches.push_back(
            M().ProvideResource(e.remoteHash, ResourceType::Of(AssetKind::Text), false));
        order.push_back(id);
    }
    auto group = M().CreateGroup("Fetch catalog hashes", std::move(fetches));
    auto op = M().CreateOperation("CheckForCatalogUpdates");
    FollowGroup(op, group, [order](AsyncOperation& self, const std::vector<std::any>& results) {
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Looks the entries up again instead of remembering their hashes from the start of the
            // check, as an update may have replaced a catalog while its hash was being fetched.
            for (const CatalogEntry& e : S().catalogs) {
                if (e.catalog.data.locatorId == order[i] &&
                    TrimHash(TextOf(results[i])) != e.catalog.hash)
                    changed.push_back(order[i]);
            }
        }
        self.Complete(changed, true);
    });
    return OperationHandle(op);
}

// Downloads, checks, caches and loads one catalog; completes with its new locator.
OperationHandle StartUpdate(const std::string& id) {
    State& s = S();
    const auto it = std::find_if(s.catalogs.begin(), s.catalogs.end(), [&](const CatalogEntry& e) {
        return e.catalog.data.locatorId == id;
    });
    if (it == s.catalogs.end())
        return Failed("UpdateCatalogs",
                      MakeError<CatalogError>(fmt::format("no catalog \"{}\" is loaded", id)));
    if (!it->remoteHash)
        return Failed("UpdateCatalogs", MakeError<CatalogError>(fmt::format(
                                            "catalog \"{}\" has no remote hash location", id)));
    auto op = M().CreateOperation("UpdateCatalog " + id);
    const std::string hashUrl = M().TransformInternalId(*it->remoteHash);
    const std::string jsonUrl = SwapExtension(hashUrl, ".hash", ".json");
    const std::string sigUrl = SwapExtension(hashUrl, ".hash", ".sig");
    // One test covers both URLs: they are made from the same `hashUrl`, so if this one is empty,
    // `sigUrl` is too.
    if (jsonUrl.empty()) {
        op->Complete(
            {}, false,
            MakeError<CatalogError>(fmt::format(
                "catalog \"{}\": the hash location {} does not end in .hash", id, hashUrl)));
        return OperationHandle(op);
    }
    // The data and the signature follow the (transformed) hash location; they are not
    // transformed a second time.
    auto data = ResourceType::Of(AssetKind::Bytes);
    // The order is fixed as hash, JSON, signature, because the callback below reads results 0, 1
    // and 2.
    std::vector<OperationHandle> fetches;
    fetches.push_back(
        M().ProvideResolved(it->remoteHash, ResourceType::Of(AssetKind::Text), hashUrl));
    fetches.push_back(M().ProvideResolved(
        std::make_shared<const ResourceLocation>(jsonUrl, TextDataProvider::kId, id, data), data,
        jsonUrl));
    fetches.push_back(
        M().ProvideResolved(std::make_shared<const ResourceLocation>(sigUrl, TextDataProvider::kId,
                                                                     id + "Signature", data),
                            data, sigUrl));
    auto group = M().CreateGroup("Fetch catalog " + id, std::move(fetches));
    // Captures the id and not the iterator `it`: the catalog list can change before the downloads
    // finish, so the entry is searched for again at the end.
    FollowGroup(op, group,
                [id, jsonUrl](AsyncOperation& self, const std::vector<std::any>& results) {
                    const std::string hash = TextOf(results[0]), json = TextOf(results[1]),
                                      sig = TextOf(results[2]);
                    State& st = S();
                    try {
                        CatalogStore store(*st.settings);
                        LoadedCatalog loaded = store.FromDownload(json, hash, sig, jsonUrl);
                        // A signature only shows that the content was signed, not which catalog it
                        // is. Without this test, a validly signed catalog with another id could
                        // take this one's place in the cache and in the list.
                        if (loaded.data.locatorId != id)
                            throw CatalogError(
                                fmt::format("catalog {}: its locator id is \"{}\", not \"{}\"",
                                            jsonUrl, loaded.data.locatorId, id));
                        // Comes before the entry in memory is replaced: when a write or the hook
                        // throws, the update fails and the running app keeps the catalog it had.
                        store.Cache(id, json, TrimHash(hash), sig, st.cachedHook);
                        auto entry = std::find_if(
                            st.catalogs.begin(), st.catalogs.end(),
                            [&](const CatalogEntry& e) { return e.catalog.data.locatorId == id; });
                        // Copied before `loaded` is moved away. The declared type matters too: the
                        // result travels in a std::any, and UpdateCatalogs casts it back to
                        // exactly this pointer type, not to the derived map's.
                        std::shared_ptr<ResourceLocator> locator = loaded.locator;
                        if (entry != st.catalogs.end())
                            *entry = MakeEntry(std::move(loaded));
                        Log::Info(fmt::format("Content: catalog {} updated from {}", id, jsonUrl));
                        self.Complete(locator, true);
                    } catch (...) {
                        self.Complete({}, false, std::current_exception());
                    }
                });
    return OperationHandle(op);
}

}  // namespace

// --- start-up

Handle<std::shared_ptr<ResourceLocator>> ContentSystem::Initialize() {
    State& s = S();
    // Must come first, as it fills `s.settings`, which the store below is built from.
    M();
    // A repeated call shares the first operation and adds a reference for its caller, so each
    // caller releases its own handle. This includes an operation that failed.
    if (s.initOp && !s.initOp->Destroyed()) {
        s.initOp->Acquire();
        return Handle<std::shared_ptr<ResourceLocator>>(OperationHandle(s.initOp));
    }
    auto op = M().CreateOperation("Initialize");
    op->logFailure = true;
    s.initOp = op;
    try {
        CatalogStore store(*s.settings);
        // Collected in a local list, so an exception at the second catalog does not leave the
        // first one installed alone.
        std::vector<CatalogEntry> entries;
        for (const std::string& path : s.settings->catalogs) {
            // The built-in catalog is read even when an update is cached, because its locator id
            // names the cached files. It therefore has to be readable in either case.
            LoadedCatalog builtIn = store.LoadBuiltIn(path);
            if (auto cached = store.LoadCached(builtIn.data.locatorId)) {
                Log::Info(fmt::format("Content: using the updated catalog {}", cached->source));
                entries.push_back(MakeEntry(std::move(*cached)));
            } else {
                entries.push_back(MakeEntry(std::move(builtIn)));
            }
        }
        s.catalogs = std::move(entries);
        // The first catalog is the main one. The explicit pointer type is what the handle's type
        // names; without it the std::any would hold a pointer to the derived map.
        op->Complete(std::shared_ptr<ResourceLocator>(s.catalogs.front().catalog.locator), true);
    } catch (...) {
        op->Complete({}, false, std::current_exception());
    }
    // The system keeps the first reference for itself; the caller gets its own.
    op->Acquire();
    return Handle<std::shared_ptr<ResourceLocator>>(OperationHandle(op));
}

bool ContentSystem::IsInitialized() {
    const State& s = S();
    return s.initOp && s.initOp->IsDone();
}

const ContentSettings& ContentSystem::Settings() {
    M();
    return *S().settings;
}

std::vector<std::shared_ptr<ResourceLocator>> ContentSystem::ResourceLocators() {
    std::vector<std::shared_ptr<ResourceLocator>> out;
    for (const CatalogEntry& e : S().catalogs)
        out.push_back(e.catalog.locator);
    return out;
}

// --- lookup

bool ContentSystem::Locate(const std::string& key, const ResourceType& type,
                           LocationList& locations) {
    // The first catalog that knows the key decides alone; matches in later ones are not added.
    // This does not start the system, so before initialization no key is found.
    locations.clear();
    for (const CatalogEntry& e : S().catalogs)
        if (e.catalog.locator->Locate(key, type, locations))
            return true;
    return false;
}

// With key a at locations 1 and 2, and key b at 2 and 3, UseFirst gives 1, 2, Union gives 1, 2, 3
// and Intersection gives 2. UseFirst goes on to the next key only when one has no location. Equal
// locations are recognized by pointer, and the order in which they were found is kept.
LocationList ContentSystem::Locate(const std::vector<std::string>& keys, MergeMode mode,
                                   const ResourceType& type) {
    LocationList result;
    bool first = true;
    for (const std::string& key : keys) {
        LocationList found;
        Locate(key, type, found);
        switch (mode) {
            case MergeMode::UseFirst:
                if (!found.empty())
                    return found;
                break;
            case MergeMode::Union:
                for (const auto& l : found)
                    if (std::find(result.begin(), result.end(), l) == result.end())
                        result.push_back(l);
                break;
            case MergeMode::Intersection:
                // Only the first key fills the result and later ones can only remove from it. The
                // flag is needed because an empty result alone does not tell "no key yet" from
                // "nothing in common"; a first key without locations must leave the intersection
                // empty.
                if (first) {
                    for (const auto& l : found)
                        if (std::find(result.begin(), result.end(), l) == result.end())
                            result.push_back(l);
                } else {
                    std::erase_if(result, [&](const LocationPtr& l) {
                        return std::find(found.begin(), found.end(), l) == found.end();
                    });
                }
                break;
        }
        first = false;
    }
    return result;
}

Handle<LocationList> ContentSystem::LoadResourceLocationsAsync(const std::vector<std::string>& keys,
                                                               MergeMode mode,
                                                               const ResourceType& type) {
    EnsureInitialized();
    // Finding nothing is not an error here: the operation completes with an empty list, where
    // LoadAssetAsync would fail with InvalidKeyException.
    return Handle<LocationList>(
        M().CreateCompleted("LoadResourceLocations", Locate(keys, mode, type)));
}

Handle<LocationList> ContentSystem::LoadResourceLocationsAsync(const std::string& key,
                                                               const ResourceType& type) {
    return LoadResourceLocationsAsync(std::vector<std::string>{key}, MergeMode::UseFirst, type);
}

// --- loading

OperationHandle ContentSystem::LoadAssetAsync(const std::string& key, const ResourceType& type) {
    EnsureInitialized();
    LocationList locations;
    if (!Locate(key, type, locations))
        return Failed(
            "LoadAssetAsync " + key,
            MakeError<InvalidKeyException>(fmt::format(
                "InvalidKeyException: no location for key '{}' of type {}", key, type.Name())));
    // A key can have several locations; only the first is loaded.
    return LoadAssetAsync(locations.front(), type);
}

OperationHandle ContentSystem::LoadAssetAsync(LocationPtr location, const ResourceType& type) {
    EnsureInitialized();
    OperationHandle h = M().ProvideResource(std::move(location), type);
    auto op = h.operation();
    op->logFailure = true;
    std::weak_ptr<AsyncOperation> weak = op;
    // Files the operation under its asset's address for ReleaseAsset. This runs for each call, so
    // an asset loaded twice has two elements and can be released twice. Failed loads are not
    // filed.
    op->OnDone([weak](AsyncOperation& done) {
        if (done.Status() != OperationStatus::Succeeded)
            return;
        if (const void* id = AssetIdentity(done.Result()))
            S().assets[id].push_back(weak);
    });
    return h;
}

OperationHandle ContentSystem::LoadAssetsAsync(const std::vector<std::string>& keys,
                                               const ResourceType& type,
                                               std::function<void(const std::any&)> callback,
                                               MergeMode mode) {
    EnsureInitialized();
    const LocationList locations = Locate(keys, mode, type);
    // Fails only when the merged list is empty. With Union, a key without a location is passed
    // over as long as another key has one.
    if (locations.empty())
        return Failed("LoadAssetsAsync",
                      MakeError<InvalidKeyException>(
                          fmt::format("InvalidKeyException: no location for keys [{}] of type {}",
                                      KeysText(keys), type.Name())));
    // Nothing is filed in `assets` here, so these loads are released through the returned handle
    // and not asset by asset.
    OperationHandle h = M().ProvideResources(locations, type, std::move(callback));
    h.operation()->logFailure = true;
    return h;
}

Handle<std::shared_ptr<BundleResource>> ContentSystem::LoadBundleAsync(LocationPtr location) {
    EnsureInitialized();
    OperationHandle h = M().ProvideResource(std::move(location), ResourceType::Bundle());
    h.operation()->logFailure = true;
    return Handle<std::shared_ptr<BundleResource>>(h);
}

// --- instances

namespace {

// Loads the template and then lets `make` build the object from it. The operation returned owns
// both: its destroy callback removes the object and releases the template, so the template stays
// referenced for as long as the instance's operation lives.
Handle<Ref<SceneObject>> Instantiate(const std::string& key,
                                     std::function<SceneObject&(const Template&)> make,
                                     bool trackHandle) {
    OperationHandle templ =
        ContentSystem::LoadAssetAsync(key, ResourceType::Of(AssetKind::Template));
    auto op = M().CreateOperation("InstantiateAsync " + key);
    op->logFailure = true;
    op->progress = [templ] { return templ.IsValid() ? templ.PercentComplete() : 0.0f; };
    op->destroy = [templ](AsyncOperation& self) {
        // The result is no Ref when loading or `make` failed, and the Ref is null when the object
        // is already gone. In both cases only the template is left to release.
        if (const auto* ref = std::any_cast<Ref<SceneObject>>(&self.Result())) {
            if (SceneObject* o = ref->Get()) {
                S().instances.erase(o->GetInstanceID());
                Object::Destroy(o);
            }
        }
        if (templ.IsValid())
            templ.Release();
    };
    std::weak_ptr<AsyncOperation> weak = op;
    templ.operation()->OnDone([weak, make, trackHandle](AsyncOperation& t) {
        auto self = weak.lock();
        if (!self || self->Destroyed())
            return;
        if (t.Status() != OperationStatus::Succeeded) {
            self->Complete({}, false, t.Exception());
            return;
        }
        try {
            const auto& templ = std::any_cast<const std::shared_ptr<Template>&>(t.Result());
            SceneObject& object = make(*templ);
            Ref<SceneObject> ref(object);
            // Filed before Complete, so that code reacting to the completion can already call
            // ReleaseInstance with the object.
            if (trackHandle)
                S().instances[object.GetInstanceID()] = Instance{ref, self};
            self->Complete(ref, true);
        } catch (...) {
            // An exception from `make`, such as a destroyed parent, fails this operation and does
            // not escape into the template's callback.
            self->Complete({}, false, std::current_exception());
        }
    });
    return Handle<Ref<SceneObject>>(OperationHandle(op));
}

}  // namespace

Handle<Ref<SceneObject>> ContentSystem::InstantiateAsync(const std::string& key, Node* parent,
                                                         bool instantiateInWorldSpace,
                                                         bool trackHandle) {
    Ref<Node> parentRef(parent);
    // Loading takes time and the parent may be destroyed meanwhile. A null `parentRef` alone would
    // look like "no parent" and put the instance at the root, so this remembers that one was asked
    // for.
    const bool hasParent = parent != nullptr;
    return Instantiate(
        key,
        [parentRef, hasParent, instantiateInWorldSpace](const Template& t) -> SceneObject& {
            if (hasParent && !parentRef)
                throw ContentError("the parent of the instance was destroyed");
            return SceneObject::Instantiate(t, parentRef.Get(), instantiateInWorldSpace);
        },
        trackHandle);
}

Handle<Ref<SceneObject>> ContentSystem::InstantiateAsync(const std::string& key, Vector3 position,
                                                         Quaternion rotation, Node* parent,
                                                         bool trackHandle) {
    Ref<Node> parentRef(parent);
    // Tells a parent that was destroyed during the load from one that was never given, as in the
    // overload above.
    const bool hasParent = parent != nullptr;
    return Instantiate(
        key,
        [parentRef, hasParent, position, rotation](const Template& t) -> SceneObject& {
            if (hasParent && !parentRef)
                throw ContentError("the parent of the instance was destroyed");
            return SceneObject::Instantiate(t, position, rotation, parentRef.Get());
        },
        trackHandle);
}

bool ContentSystem::ReleaseInstance(SceneObject* instance) {
    if (!instance)
        return false;
    State& s = S();
    const auto it = s.instances.find(instance->GetInstanceID());
    // The pointer is compared as well as the id, so an entry that refers to a different object is
    // not released by mistake.
    if (it == s.instances.end() || it->second.object.Get() != instance)
        return false;
    // Copied before the erase, which destroys the table's own pointer; the operation must outlive
    // the calls below.
    auto op = it->second.op;
    s.instances.erase(it);
    op->Release();  // destroys the instance when this was the last reference
    // Another handle still holds the operation, so its destroy callback has not run. The object
    // goes now anyway, and the template is released when the last handle is.
    if (!op->Destroyed())
        Object::Destroy(instance);
    return true;
}

bool ContentSystem::ReleaseInstance(const OperationHandle& handle) {
    if (!handle.IsValid())
        return false;
    // A tracked instance takes the route through the object, so that its table entry goes as well.
    // A failed, unfinished or untracked one has no entry, and releasing the handle is enough.
    if (const auto* ref = std::any_cast<Ref<SceneObject>>(&handle.Result()))
        if (SceneObject* o = ref->Get())
            if (S().instances.count(o->GetInstanceID()))
                return ReleaseInstance(o);
    handle.Release();
    return true;
}

// --- release

void ContentSystem::Release(const OperationHandle& handle) {
    if (!handle.IsValid()) {
        Log::Error("Content: Release of an operation handle that is not valid");
        return;
    }
    handle.Release();
}

// Gives back one load of the asset, the latest that is still alive. After two loads, the first
// call leaves one element, the second removes the table entry, and a third logs the error and
// returns false, as does a null pointer.
bool ContentSystem::ReleaseAsset(const void* asset) {
    State& s = S();
    const auto it = s.assets.find(asset);
    if (asset) {
        while (it != s.assets.end() && !it->second.empty()) {
            // Elements whose operation was already released through its handle are dropped on the
            // way.
            auto op = it->second.back().lock();
            it->second.pop_back();
            if (op && !op->Destroyed()) {
                // The table is settled before Release, which can run destroy callbacks; `it` is
                // not used after that call.
                if (it->second.empty())
                    s.assets.erase(it);
                op->Release();
                return true;
            }
        }
        if (it != s.assets.end())
            s.assets.erase(it);
    }
    Log::Error(
        "Content: Release of an object that the content system did not load (or released already)");
    return false;
}

// --- downloads

Handle<std::int64_t> ContentSystem::GetDownloadSizeAsync(const std::vector<std::string>& keys) {
    EnsureInitialized();
    std::int64_t total = 0;
    // Union with BundlesOf counts a bundle shared by several keys once. Keys without a location
    // add nothing, so an unknown key gives 0 and not a failure, unlike DownloadDependenciesAsync.
    for (const LocationPtr& bundle : BundlesOf(Locate(keys, MergeMode::Union))) {
        // The size is asked for with the transformed id and the current cache, so a transform
        // function must be set before this call to have an effect on it.
        if (const auto& data = bundle->Data())
            total += data->ComputeSize(M().TransformInternalId(*bundle), M().Cache());
    }
    return Handle<std::int64_t>(M().CreateCompleted("GetDownloadSize", total));
}

Handle<std::int64_t> ContentSystem::GetDownloadSizeAsync(const std::string& key) {
    return GetDownloadSizeAsync(std::vector<std::string>{key});
}

OperationHandle ContentSystem::DownloadDependenciesAsync(const std::vector<std::string>& keys,
                                                         MergeMode mode, bool autoReleaseHandle) {
    EnsureInitialized();
    const LocationList locations = Locate(keys, mode);
    if (locations.empty()) {
        OperationHandle h =
            Failed("DownloadDependenciesAsync",
                   MakeError<InvalidKeyException>(fmt::format(
                       "InvalidKeyException: no location for keys [{}]", KeysText(keys))));
        h.operation()->autoRelease = autoReleaseHandle;
        return h;
    }
    return DownloadDependenciesAsync(locations, autoReleaseHandle);
}

OperationHandle ContentSystem::DownloadDependenciesAsync(const std::string& key,
                                                         bool autoReleaseHandle) {
    return DownloadDependenciesAsync(std::vector<std::string>{key}, MergeMode::UseFirst,
                                     autoReleaseHandle);
}

OperationHandle ContentSystem::DownloadDependenciesAsync(const LocationList& locations,
                                                         bool autoReleaseHandle) {
    EnsureInitialized();
    // Only the bundles are requested, with the locations reduced to them first; the assets inside
    // are not loaded. A location that is itself a bundle is included.
    OperationHandle h = M().ProvideResources(BundlesOf(locations), ResourceType::Bundle());
    h.operation()->logFailure = true;
    h.operation()->autoRelease = autoReleaseHandle;
    return h;
}

Handle<bool> ContentSystem::ClearDependencyCacheAsync(const std::vector<std::string>& keys,
                                                      bool autoReleaseHandle) {
    EnsureInitialized();
    // The work is done before the handle is made, so the operation is complete on return. The
    // cache is cleared by bundle name, and a bundle location without data is skipped.
    for (const LocationPtr& bundle : BundlesOf(Locate(keys, MergeMode::Union)))
        if (bundle->Data())
            M().Cache().ClearBundle(bundle->Data()->BundleName());
    OperationHandle h = M().CreateCompleted("ClearDependencyCache", true);
    h.operation()->autoRelease = autoReleaseHandle;
    return Handle<bool>(h);
}

void ContentSystem::ClearBundleCache() {
    M().Cache().Clear();
}

// --- catalog updates

Handle<std::vector<std::string>> ContentSystem::CheckForCatalogUpdates(bool autoReleaseHandle) {
    EnsureInitialized();
    // An empty list asks for each catalog that has a remote hash. The check only reports ids; the
    // catalogs in use stay as they are until UpdateCatalogs.
    OperationHandle h = StartCheck({});
    h.operation()->logFailure = true;
    h.operation()->autoRelease = autoReleaseHandle;
    return Handle<std::vector<std::string>>(h);
}

Handle<std::vector<std::shared_ptr<ResourceLocator>>> ContentSystem::UpdateCatalogs(
    std::vector<std::string> catalogIds, bool autoReleaseHandle) {
    EnsureInitialized();
    auto op = M().CreateOperation("UpdateCatalogs");
    op->logFailure = true;
    op->autoRelease = autoReleaseHandle;
    // Shared because the handles are added after `destroy` is set, partly from a later callback.
    // When the operation is destroyed, it releases whatever has been added by then: the check, the
    // group of updates, or both.
    auto children = std::make_shared<std::vector<OperationHandle>>();
    op->destroy = [children](AsyncOperation&) {
        for (const auto& c : *children)
            if (c.IsValid())
                c.Release();
    };
    std::weak_ptr<AsyncOperation> weak = op;
    // Runs at once for given ids, or after the check for the ids it found. It holds the operation
    // weakly, since `destroy` reaches the check's handle through `children` and a strong pointer
    // would close a cycle.
    auto runUpdates = [weak, children](const std::vector<std::string>& ids) {
        auto self = weak.lock();
        if (!self || self->Destroyed())
            return;
        std::vector<OperationHandle> updates;
        for (const std::string& id : ids)
            updates.push_back(StartUpdate(id));
        auto group = M().CreateGroup("Update catalogs", std::move(updates));
        // Added before OnDone, so the destroy callback finds the group even if completion follows
        // immediately.
        children->push_back(group);
        group.operation()->OnDone([weak](AsyncOperation& g) {
            auto self = weak.lock();
            if (!self || self->Destroyed())
                return;
            // Stays empty when the group failed. Each update replaces its own catalog as it
            // finishes, so those that succeeded remain in use although the whole operation reports
            // failure.
            std::vector<std::shared_ptr<ResourceLocator>> locators;
            if (g.Status() == OperationStatus::Succeeded)
                for (const std::any& r : std::any_cast<const std::vector<std::any>&>(g.Result()))
                    locators.push_back(std::any_cast<std::shared_ptr<ResourceLocator>>(r));
            self->Complete(locators, g.Status() == OperationStatus::Succeeded, g.Exception());
        });
    };
    if (!catalogIds.empty()) {
        runUpdates(catalogIds);
    } else {
        // With no ids given, the hashes are compared first and only catalogs that differ are
        // downloaded. If the check fails, its error becomes the result and no update starts.
        OperationHandle check = StartCheck({});
        children->push_back(check);
        check.operation()->OnDone([weak, runUpdates](AsyncOperation& c) {
            auto self = weak.lock();
            if (!self || self->Destroyed())
                return;
            if (c.Status() != OperationStatus::Succeeded) {
                self->Complete({}, false, c.Exception());
                return;
            }
            runUpdates(std::any_cast<const std::vector<std::string>&>(c.Result()));
        });
    }
    return Handle<std::vector<std::shared_ptr<ResourceLocator>>>(OperationHandle(op));
}

void ContentSystem::SetCatalogCachedHook(std::function<void()> hook) {
    // Read when a downloaded catalog is cached, so a hook set during a download still applies. A
    // std::exception thrown by it undoes the cached files and fails that update. The hook is part
    // of State, so Reset drops it.
    S().cachedHook = std::move(hook);
}

// --- providers and ids

void ContentSystem::SetInternalIdTransformFunc(ResourceManager::Transform transform) {
    M().SetInternalIdTransform(std::move(transform));
}

const ResourceManager::Transform& ContentSystem::InternalIdTransformFunc() {
    return M().InternalIdTransform();
}

std::string ContentSystem::TransformInternalId(const ResourceLocation& location) {
    return M().TransformInternalId(location);
}

void ContentSystem::RegisterProvider(std::shared_ptr<ResourceProvider> provider) {
    M().AddProvider(std::move(provider));
}

const std::string& ContentSystem::RuntimePath() {
    // Makes sure the settings exist. The reference returned points into them and is no longer
    // valid after Reset.
    M();
    return S().settings->runtimePath;
}

const std::string& ContentSystem::CacheFolder() {
    M();
    return S().settings->cacheFolder;
}

const DownloadCache& ContentSystem::Cache() {
    return M().Cache();
}

// --- frames

void ContentSystem::Update() {
    // Asks StatePtr directly, because S() or M() would create the state and read the settings in
    // the first frame of an app that has not used content yet.
    if (StatePtr() && StatePtr()->manager)
        StatePtr()->manager->Update();
}

FrameLoop::HandlerId ContentSystem::Attach(FrameLoop& loop) {
    return loop.On(FramePhase::Dispatcher, [] { ContentSystem::Update(); });
}

ResourceManager& ContentSystem::Manager() {
    return M();
}

void ContentSystem::Reset() {
    // Also avoids S(), which would create a state only to discard it.
    auto& s = StatePtr();
    if (!s)
        return;
    // Operations still referenced elsewhere outlive the manager; they notice and do nothing.
    auto old = std::move(s);
    // The new State is in place before the old one is taken apart, so a callback that runs during
    // the teardown and calls S() gets the empty state and not the half-cleared one. The manager
    // goes after the tables, the start operation and the catalogs; what is left of the old state
    // follows when `old` leaves scope.
    s = std::make_unique<State>();
    old->instances.clear();
    old->assets.clear();
    old->initOp.reset();
    old->catalogs.clear();
    old->manager.reset();
}

}  // namespace Engine::Content
