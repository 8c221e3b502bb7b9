// Script surface of framework/assets. Loaded engine objects of any exposed class cross as
// themselves: the asset cache and ReleaseAsset take whatever object a script holds.

#include "framework/assets/lua_assets.h"

#include <any>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/ContentSystem.h"
#include "engine/content/lua_content.h"
#include "engine/core/BuiltinResources.h"
#include "engine/lua/Lua.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Template.h"
#include "framework/assets/AddressableHelper.h"
#include "framework/assets/AssetReferenceLua.h"
#include "framework/assets/AssetsCachePool.h"
#include "framework/assets/CachedObject.h"
#include "framework/assets/CatalogUrlEval.h"
#include "framework/assets/ResourceDownloadInfo.h"
#include "framework/assets/SyncAssets.h"

namespace Engine::Lua {

// Any exposed object userdata as a CachedObject, and back as its own class.
template <>
struct Converter<Nexil::CachedObject> : ValueConverter {
    using Storage = Nexil::CachedObject;
    static constexpr int kLuaType = LUA_TUSERDATA;

    // Returning false means the value is no match for this type. Nil and a destroyed object are
    // both accepted and give an empty CachedObject, so a script may pass either where an object is
    // expected.
    static bool Read(lua_State* L, int index, Storage& out) {
        if (lua_isnoneornil(L, index)) {
            out = {};
            return true;
        }
        UserdataHeader* h = ToHeader(L, index);
        // A userdata that holds its object by value is refused, and this test must come before the
        // cast below, which treats the header as an ObjectBox with its owner and identity fields.
        if (h == nullptr || h->holding == Holding::Value || h->cls == nullptr)
            return false;
        const ClassInfo* cls = h->cls;
        auto* box = static_cast<ObjectBox*>(h);
        std::shared_ptr<void> owner;
        // There are three cases: a weak box gives an owner only while its object still lives, a
        // shared box gives its strong pointer, and a borrowed box leaves the owner empty.
        const bool weak = h->holding == Holding::Weak;
        if (weak)
            owner = box->weak.lock();
        else if (h->holding == Holding::Shared)
            owner = box->strong;
        // Both conditions are needed: an empty owner means a destroyed object only for a weak box.
        // A borrowed box has no owner either, but its object must still be read.
        if (weak && !owner) {
            out = {};  // destroyed: reads as null
            return true;
        }
        // Type, pointer and identity are taken from the box unchanged, so Push can later find the
        // same class and pass on the same identity. The callback keeps the ClassInfo pointer,
        // which must therefore outlive the CachedObject; the const_cast is there because
        // MarkedDestroyed takes a non-const pointer.
        out = Nexil::CachedObject::FromParts(
            cls->type, h->ptr, box->identity, std::move(owner), weak,
            [cls](const void* p) { return cls->MarkedDestroyed(const_cast<void*>(p)); });
        return true;
    }
    // Gives the script nil for a value that is no longer alive; otherwise builds a box of the
    // object's own class, found by the type recorded in the value. A type without a registered
    // class throws, since there is no class to build the box from.
    static void Push(lua_State* L, const Storage& value) {
        if (!value.IsAlive()) {
            lua_pushnil(L);
            return;
        }
        const ClassInfo* cls = ClassRegistry::Global().FindByType(value.Type());
        if (cls == nullptr)
            throw std::runtime_error(std::string("the class ") + value.Type().name() +
                                     " is not exposed to Lua");
        std::shared_ptr<void> owner = value.Owner();
        // The owner is tested first, so a value without one is pushed as borrowed whatever
        // WeaklyHeld says. With an owner, a weakly held value stays weak and the rest become
        // strong, which lets an object read from a weak box go back to Lua without the script
        // starting to keep it alive.
        const HoldRequest request = owner == nullptr     ? HoldRequest::Borrowed
                                    : value.WeaklyHeld() ? HoldRequest::Weak
                                                         : HoldRequest::Strong;
        PushObjectBox(L, cls, value.Pointer(), value.Identity(), std::move(owner), request);
    }
    static std::string TypeName() { return "any"; }
};

}  // namespace Engine::Lua

namespace Nexil {

namespace {

namespace Lua = Engine::Lua;
namespace Content = Engine::Content;
using Content::OperationHandle;

// A loaded asset as the content system hands it over.
CachedObject FromAsset(const std::any& asset) {
    // Each test matches one exact shared pointer type and gives null on a mismatch instead of
    // throwing. A new asset type that scripts should receive from LoadAssetsAsync needs its own
    // test here.
    if (auto p = std::any_cast<std::shared_ptr<Engine::TextAsset>>(&asset))
        return CachedObject::Of(*p);
    if (auto p = std::any_cast<std::shared_ptr<Engine::Texture2D>>(&asset))
        return CachedObject::Of(*p);
    if (auto p = std::any_cast<std::shared_ptr<Engine::Sprite>>(&asset))
        return CachedObject::Of(*p);
    if (auto p = std::any_cast<std::shared_ptr<Engine::Template>>(&asset))
        return CachedObject::Of(*p);
    if (auto p = std::any_cast<std::shared_ptr<Content::BundleResource>>(&asset))
        return CachedObject::Of(*p);
    // An asset of another type, or no asset at all, becomes the empty CachedObject that the
    // converter above uses for null.
    return {};
}

// Registers the download-plan entry and the helper's static methods. Where a C++ method is
// overloaded, a lambda with explicit parameter types picks the overload, since a plain member
// address would be ambiguous. A script name registered more than once forms an overload set told
// apart by its arguments. The name strings are what scripts call, odd spellings included, so
// changing one breaks its callers.
void RegisterAddressableHelper() {
    using H = AddressableHelper;

    // Equality goes to the C++ operator, which compares the location pointer and the size: entries
    // with the same location but sizes 10 and 20 differ, and so do entries with equal sizes whose
    // locations are separate objects.
    Lua::Class<ResourceDownloadInfo>("Nexil.ResourceDownloadInfo")
        .ByValue()
        .Constructor<>()
        .Property(
            "location", [](const ResourceDownloadInfo& i) { return i.location; },
            [](ResourceDownloadInfo& i, Content::LocationPtr l) { i.location = std::move(l); })
        .Field("size", &ResourceDownloadInfo::size)
        .Operator(Lua::Operator::Eq, [](const ResourceDownloadInfo& a,
                                        const ResourceDownloadInfo& b) { return a == b; });

    Lua::Class<H>("Nexil.AddressableHelper")
        .StaticMethod("IsInBundleMode", &H::IsInBundleMode)
        .StaticMethod("KeyExsit", &H::KeyExsit, {"key"})
        .StaticMethod("GetLuaLocation",
                      [](const AssetReferenceLua& luaref) { return H::GetLuaLocation(luaref); },
                      {"luaref"})
        .StaticMethod("GetAssetPathByAddress", &H::GetAssetPathByAddress, {"address"})
        .StaticMethod("IsAddressExistAndFresh", &H::IsAddressExistAndFresh, {"address"})
        .StaticMethod("IsADependOnB", &H::IsADependOnB, {"guidA", "guidB"})
        .StaticMethod("GetDownloadList", &H::GetDownloadList, {"downloadSize"})
        .StaticMethod("UpdateCatalogs",
                      [](std::vector<std::string> catalogs, bool autoReleaseHandle) {
                          // The list arrives by value, so it can be moved on without another copy.
                          return H::UpdateCatalogs(std::move(catalogs), autoReleaseHandle);
                      },
                      {"catalogs", "autoReleaseHandle"})
        .StaticMethod("CheckForCatalogUpdates", &H::CheckForCatalogUpdates, {"autoReleaseHandle"})
        .StaticMethod("DownloadDependenciesAsync",
                      [](const std::string& key, bool autoRelease) {
                          return H::DownloadDependenciesAsync(key, autoRelease);
                      },
                      {"key", "autoReleaseHandle"})
        .StaticMethod(
            "DownloadDependenciesAsync",
            [](const std::vector<std::string>& keys, Content::MergeMode mode, bool autoRelease) {
                // The merge mode exists only in this form, which takes several keys; the
                // single-key and the location-list forms have no such argument.
                return H::DownloadDependenciesAsync(keys, mode, autoRelease);
            },
            {"keys", "mode", "autoReleaseHandle"})
        .StaticMethod("DownloadDependenciesAsync",
                      [](const Content::LocationList& locations, bool autoRelease) {
                          return H::DownloadDependenciesAsync(locations, autoRelease);
                      },
                      {"locations", "autoReleaseHandle"})
        .StaticMethod(
            "GetDownloadSizeAsync",
            [](const std::vector<std::string>& keys) { return H::GetDownloadSizeAsync(keys); },
            {"keys"})
        .StaticMethod("GetDownloadSizeAsync",
                      [](const std::string& key) { return H::GetDownloadSizeAsync(key); }, {"key"})
        .StaticMethod("LoadAssetAsync", &H::LoadAssetAsync, {"key"})
        .StaticMethod("LoadBundleAsync",
                      [](Content::LocationPtr location) { return H::LoadBundleAsync(location); },
                      {"location"})
        .StaticMethod("LoadAssetsAsync",
                      [](const std::vector<std::string>& keys,
                         Lua::Callable<void(CachedObject)> callback, Content::MergeMode mode) {
                          // Stays an empty std::function when the script gives no callback, so
                          // LoadAssetsAsync receives no wrapper around a callback that cannot be
                          // called.
                          std::function<void(const std::any&)> each;
                          if (callback)
                              each = [callback](const std::any& asset) {
                                  // The callback is captured by copy because the load may report
                                  // assets after this lambda has returned. Each asset passes
                                  // through FromAsset, so the script sees an engine object and not
                                  // the std::any.
                                  callback(FromAsset(asset));
                              };
                          return H::LoadAssetsAsync(keys, std::move(each), mode);
                      },
                      {"keys", "callback", "mode"})
        .StaticMethod("LoadSpriteAsync", &H::LoadSpriteAsync, {"key"})
        .StaticMethod(
            "InstantiateAsync",
            [](const std::string& key, Engine::Node* parent, bool worldSpace, bool trackHandle) {
                return H::InstantiateAsync(key, parent, worldSpace, trackHandle);
            },
            {"key", "parent", "instantiateInWorldSpace", "trackHandle"})
        .StaticMethod("InstantiateAsync",
                      [](const std::string& key, float posx, float posy, float posz, float rx,
                         float ry, float rz, Engine::Node* parent, bool trackHandle) {
                          // This form takes nine arguments, six of them the position and rotation
                          // numbers, against four in the form above; the count alone tells the two
                          // apart.
                          return H::InstantiateAsync(key, posx, posy, posz, rx, ry, rz, parent,
                                                     trackHandle);
                      },
                      {"key", "posx", "posy", "posz", "rx", "ry", "rz", "parent", "trackHandle"})
        // Every typed handle is the one handle class (lua_content.h); it goes first, so a
        // handle is never taken for an asset.
        .StaticMethod("ReleaseAsset",
                      [](const OperationHandle& handle) { H::ReleaseAsset(handle); }, {"handle"})
        .StaticMethod("ReleaseAsset",
                      [](const CachedObject& obj) { H::ReleaseAsset(obj.Pointer()); }, {"obj"})
        .StaticMethod("ReleaseInstance",
                      [](const OperationHandle& handle) { return H::ReleaseInstance(handle); },
                      {"handle"})
        .StaticMethod("ReleaseInstance",
                      [](Engine::SceneObject* instance) { return H::ReleaseInstance(instance); },
                      {"instance"});
}

// Exposes the version and download settings together with the calls that use them. The properties
// work directly on the class-wide state, so a value set by one script is seen by all C++ and
// script code that uses the class.
void RegisterCatalogUrlEval() {
    using C = CatalogUrlEval;
    Lua::Class<C>("Nexil.CatalogUrlEval")
        .StaticProperty(
            "DstResVersion", [] { return C::DstResVersion; },
            [](std::int64_t v) { C::DstResVersion = v; })
        // Scripts may set the download base but not read it back.
        .StaticProperty(
            "ResDownloadPath",
            []() -> std::string {
                // The getter exists only to turn a read into a script error. The setter next to it
                // takes an optional path and unwraps it first, because SetResDownloadPath expects
                // a plain string.
                throw std::runtime_error("Nexil.CatalogUrlEval.ResDownloadPath cannot be read");
            },
            [](std::optional<std::string> path) { C::SetResDownloadPath(path.value_or("")); })
        .StaticField("LocalAbConfigName", &C::LocalAbConfigName)
        .StaticMethod("Init", &C::Init, {"builtinVersion", "cacheVersion"})
        .StaticMethod("ReadCacheResVersion", &C::ReadCacheResVersion, {"cacheResVersion"})
        .StaticMethod("SaveCurResVersion", &C::SaveCurResVersion)
        .StaticMethod("DeleteCacheResVersionFile", &C::DeleteCacheResVersionFile)
        .StaticMethod("DeleteBundleCache", &C::DeleteBundleCache)
        .StaticMethod("Cleanup", &C::Cleanup);
}

// Exposes the asset pool under two sets of names. The cacheAsset forms call the same C++ method as
// the cacheVelmorObject forms, so both names share one set of keys: an object stored under a key
// with cacheAsset is looked up with getCachedVelmorObject.
void RegisterCachePool() {
    using P = AssetsCachePool;
    // The explicit reference return type matters: without it the lambda would return the pool by
    // value, and scripts would not work on the shared instance.
    Lua::Class<P>("Nexil.AssetsCachePool")
        .StaticProperty("Instance", []() -> P& { return P::Instance(); })
        .Method("cacheVelmorObject",
                [](P& pool, const std::string& key, CachedObject obj) {
                    // The form without the replace argument leaves the choice for an existing key
                    // to the C++ method; the longer form passes the script's choice on.
                    return pool.cacheVelmorObject(key, std::move(obj));
                },
                {"key", "uObject"})
        .Method("cacheVelmorObject",
                [](P& pool, const std::string& key, CachedObject obj, bool replace) {
                    return pool.cacheVelmorObject(key, std::move(obj), replace);
                },
                {"key", "uObject", "replace"})
        .Method("cacheAsset",
                [](P& pool, const std::string& key, CachedObject obj) {
                    return pool.cacheVelmorObject(key, std::move(obj));
                },
                {"key", "assetObj"})
        .Method("cacheAsset",
                [](P& pool, const std::string& key, CachedObject obj, bool replace) {
                    return pool.cacheVelmorObject(key, std::move(obj), replace);
                },
                {"key", "assetObj", "replace"})
        .Method("getCachedVelmorObject", &P::getCachedVelmorObject, {"key"})
        .Method("releaseCachedAsset", &P::releaseCachedAsset, {"key"})
        .Method("isAssetCached", &P::isAssetCached, {"key"})
        .Method("getCachedAssetsKey", &P::getCachedAssetsKey)
        .Method("clearAll", &P::clearAll);
}

// Exposes asset references and the state of the sync loader. AssetGUID and RuntimeKey have getters
// only, so a script sets the guid through the constructor and makes a new reference for another
// one.
void RegisterReferencesAndSync() {
    Lua::Class<AssetReferenceLua>("Nexil.AssetReferenceLua")
        .Constructor<std::string>({"guid"})
        .Property("AssetGUID", [](const AssetReferenceLua& r) { return r.AssetGUID(); })
        .Property("RuntimeKey", [](const AssetReferenceLua& r) { return r.RuntimeKey(); })
        .Method("RuntimeKeyIsValid",
                [](const AssetReferenceLua& r) { return r.RuntimeKeyIsValid(); })
        .Method("ValidateAsset",
                [](const AssetReferenceLua& r, const std::string& path) {
                    return r.ValidateAsset(path);
                },
                {"path"});

    // Scripts get the state here but neither LoadAsset nor Instantiate. Ready has no setter
    // because InitDone decides it; writing forceLoadAssetsSync goes through the setter that logs
    // the change.
    Lua::Class<SyncAssets>("Nexil.SyncAssets")
        .StaticProperty("Ready", [] { return SyncAssets::Ready(); })
        .StaticProperty(
            "forceLoadAssetsSync", [] { return SyncAssets::forceLoadAssetsSync(); },
            [](bool v) { SyncAssets::SetForceLoadAssetsSync(v); });
}

}  // namespace

// Calls that overlap the first one wait until it has finished. If a registration throws, the once
// flag stays unset and the next call starts again from the top, including the classes that were
// already registered.
void RegisterLuaAssets() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The handles, locations and assets the operations hand over.
        Engine::Content::RegisterLuaContent();
        RegisterAddressableHelper();
        RegisterCatalogUrlEval();
        RegisterCachePool();
        RegisterReferencesAndSync();
    });
}

}  // namespace Nexil
