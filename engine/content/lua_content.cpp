// Script surface of the content system.
//
// Handles: one class, Engine.AsyncOperationHandle, for every handle whatever its result type
// (typed handles convert to it, see lua_content.h). It is a value: a copy does not count as a
// reference, h:Release() drops the operation's reference as in C++, and a released handle
// raises a Lua error on every member but IsValid() and ==. Its Result is pushed by what the
// operation produced:
//   text / bytes / texture / sprite  Engine.TextAsset / Engine.Texture2D / Engine.Sprite
//   arrays, lists, group loads       sequences of the above (group elements pushed the same way)
//   download sizes                   integers; flags (cache clearing) booleans
//   instances                        Engine.SceneObject (nil once destroyed)
//   catalog checks                   sequences of catalog ids
//   locators, locations, bundles     Engine.ResourceLocator / Engine.ResourceLocation /
//                                    Engine.BundleResource, alone or as sequences
//   nothing yet (or a failure)       nil
// A result of any other type (a template, which scripts only instantiate) raises a Lua error
// naming it.
//
// Completed callbacks run on the main thread: at once when the operation is already done,
// otherwise from the content system's update. A Lua error in one is logged with its traceback
// and never reaches the caller or the frame.

#include "engine/content/lua_content.h"

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentBundle.h"
#include "engine/content/ResourceLocation.h"
#include "engine/content/ResourceLocator.h"
#include "engine/content/ResourceType.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/lua/Lua.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/RefConverter.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/lua_scene.h"

namespace Engine::Content {
namespace {

namespace Lua = Engine::Lua;

// An operation's result on its way to Lua.
struct ResultValue {
    std::any value;
};

template <class T>
bool TryPush(lua_State* L, const std::any& value) {
    if (const T* p = std::any_cast<T>(&value)) {
        Lua::Converter<T>::Push(L, *p);
        return true;
    }
    return false;
}

template <class T>
bool TryPushAsset(lua_State* L, const std::any& value) {
    if (const auto* array = std::any_cast<AssetArray<T>>(&value)) {
        Lua::Converter<std::vector<std::shared_ptr<T>>>::Push(L, array->items);
        return true;
    }
    return TryPush<std::shared_ptr<T>>(L, value) ||
           TryPush<std::vector<std::shared_ptr<T>>>(L, value);
}

void PushResult(lua_State* L, const std::any& value) {
    if (!value.has_value()) {
        lua_pushnil(L);
        return;
    }
    if (const auto* items = std::any_cast<std::vector<std::any>>(&value)) {
        luaL_checkstack(L, 3, nullptr);
        lua_createtable(L, static_cast<int>(items->size()), 0);
        lua_Integer i = 0;
        for (const std::any& item : *items) {
            PushResult(L, item);
            lua_rawseti(L, -2, ++i);
        }
        return;
    }
    using Locators = std::vector<std::shared_ptr<ResourceLocator>>;
    if (TryPushAsset<TextAsset>(L, value) || TryPushAsset<Texture2D>(L, value) ||
        TryPushAsset<Sprite>(L, value) || TryPush<Ref<SceneObject>>(L, value) ||
        TryPush<std::int64_t>(L, value) || TryPush<bool>(L, value) ||
        TryPush<std::vector<std::string>>(L, value) ||
        TryPush<std::shared_ptr<ResourceLocator>>(L, value) || TryPush<Locators>(L, value) ||
        TryPush<LocationPtr>(L, value) || TryPush<LocationList>(L, value) ||
        TryPush<std::shared_ptr<BundleResource>>(L, value))
        return;
    throw std::runtime_error(std::string("an operation result of C++ type ") + value.type().name() +
                             " is not exposed to Lua");
}

}  // namespace
}  // namespace Engine::Content

namespace Engine::Lua {

template <>
struct Converter<Content::ResultValue> : ValueConverter {
    using Storage = Content::ResultValue;
    static bool Read(lua_State*, int, Storage&) { return false; }
    static void Push(lua_State* L, const Storage& result) { Content::PushResult(L, result.value); }
    static std::string TypeName() { return "any"; }
};

}  // namespace Engine::Lua

namespace Engine::Content {
namespace {

void RegisterHandles() {
    using H = OperationHandle;
    Lua::Enum<OperationStatus>("Engine.AsyncOperationStatus")
        .Value("None", OperationStatus::None)
        .Value("Succeeded", OperationStatus::Succeeded)
        .Value("Failed", OperationStatus::Failed);

    Lua::Class<DownloadStatus>("Engine.DownloadStatus")
        .ByValue()
        .ReadOnlyField("TotalBytes", &DownloadStatus::TotalBytes)
        .ReadOnlyField("DownloadedBytes", &DownloadStatus::DownloadedBytes)
        .ReadOnlyField("IsDone", &DownloadStatus::IsDone)
        .Property("Percent", [](const DownloadStatus& s) { return s.Percent(); });

    Lua::Class<H>("Engine.AsyncOperationHandle")
        .ByValue()
        .Method("IsValid", [](const H& h) { return h.IsValid(); })
        .Property("Status", [](const H& h) { return h.Status(); })
        .Property("IsDone", [](const H& h) { return h.IsDone(); })
        .Property("Result", [](const H& h) { return ResultValue{h.Result()}; })
        .Property("PercentComplete", [](const H& h) { return h.PercentComplete(); })
        // The failure's message; nil while there is none.
        .Property("OperationException",
                  [](const H& h) -> std::optional<std::string> {
                      if (!h.OperationException())
                          return std::nullopt;
                      return h.ErrorText();
                  })
        .Property("DebugName", [](const H& h) { return h.DebugName(); })
        .Method("GetDownloadStatus", [](const H& h) { return h.GetDownloadStatus(); })
        .Method("Completed",
                [](const H& h, Lua::Callable<void(H)> callback) {
                    if (!callback)
                        throw std::invalid_argument("Completed needs a function");
                    h.Completed([callback](H done) {
                        try {
                            callback(done);
                        } catch (const Lua::LuaException& e) {
                            Log::Exception("Content: a Lua completion callback of " +
                                               (done.IsValid() ? done.DebugName() : "?") +
                                               " failed: " + e.Message(),
                                           e.Traceback());
                        }
                    });
                },
                {"callback"})
        .Method("WaitForCompletion", [](const H& h) { return ResultValue{h.WaitForCompletion()}; })
        .Method("Release", [](const H& h) { h.Release(); })
        .Operator(Lua::Operator::Eq, [](const H& a, const H& b) { return a == b; });
}

void RegisterLocations() {
    using L = ResourceLocation;
    Lua::Class<BundleSizeData>("Engine.BundleSizeData")
        .Property("BundleName", [](const BundleSizeData& d) { return d.BundleName(); })
        .Property("Hash", [](const BundleSizeData& d) { return d.Hash(); })
        .Property("BundleSize", [](const BundleSizeData& d) { return d.BundleSize(); });

    Lua::Class<L>("Engine.ResourceLocation")
        .Property("InternalId", [](const L& l) { return l.InternalId(); })
        .Property("PrimaryKey", [](const L& l) { return l.PrimaryKey(); })
        .Property("ProviderId", [](const L& l) { return l.ProviderId(); })
        .Property("ResourceType", [](const L& l) { return l.Type().Name(); })
        .Property("Dependencies", [](const L& l) { return l.Dependencies(); })
        .Property("HasDependencies", [](const L& l) { return l.HasDependencies(); })
        .Property("Data", [](const L& l) { return l.Data(); })
        .Operator(Lua::Operator::ToString, [](const L& l) { return l.ToString(); });

    Lua::Class<ResourceLocator>("Engine.ResourceLocator")
        .Property("LocatorId", [](const ResourceLocator& r) { return r.LocatorId(); })
        .Property("Keys", [](const ResourceLocator& r) { return r.Keys(); })
        // found, locations = locator:Locate(key [, typeName]); any type when none is given.
        .Method(
            "Locate",
            [](const ResourceLocator& r, const std::string& key, Lua::Out<LocationList> locations) {
                return r.Locate(key, ResourceType::Any(), *locations);
            },
            {"key"})
        .Method("Locate",
                [](const ResourceLocator& r, const std::string& key, const std::string& typeName,
                   Lua::Out<LocationList> locations) {
                    const auto type = ResourceType::Parse(typeName);
                    if (!type)
                        throw std::invalid_argument("unknown resource type '" + typeName + "'");
                    return r.Locate(key, *type, *locations);
                },
                {"key", "type"});

    // What a bundle load produces; scripts only pass it back (to release it).
    Lua::Class<BundleResource>("Engine.BundleResource");
}

void RegisterAssets() {
    Lua::Class<TextAsset>("Engine.TextAsset")
        .Property("text", [](const TextAsset& t) { return t.bytes; })
        .Property("bytes", [](const TextAsset& t) { return t.bytes; })
        .Property("name", [](const TextAsset& t) { return t.name; })
        .Operator(Lua::Operator::ToString, [](const TextAsset& t) { return t.bytes; });

    Lua::Class<Texture2D>("Engine.Texture2D")
        .Constructor<int, int>({"width", "height"})
        .Property("width", &Texture2D::width)
        .Property("height", &Texture2D::height)
        .Property(
            "name", [](const Texture2D& t) { return t.name(); },
            [](Texture2D& t, std::string name) { t.SetName(std::move(name)); })
        .Method("GetPixel", [](const Texture2D& t, int x, int y) { return t.GetPixel(x, y); },
                {"x", "y"})
        .Method("SetPixel", [](Texture2D& t, int x, int y, Color c) { t.SetPixel(x, y, c); },
                {"x", "y", "color"})
        .Method("LoadImage",
                [](Texture2D& t, const std::string& bytes) { return t.LoadImage(bytes); }, {"data"})
        .Method("EncodeToPNG", [](const Texture2D& t) { return t.EncodeToPNG(); });

    Lua::Class<Sprite>("Engine.Sprite")
        .Property("texture", [](const Sprite& s) { return s.texture(); })
        .Property("rect", [](const Sprite& s) { return s.rect(); })
        .Property("pivot", [](const Sprite& s) { return s.pivot(); })
        .Property("pixelsPerUnit", [](const Sprite& s) { return s.pixelsPerUnit(); })
        .Property("name", [](const Sprite& s) { return s.name(); });
}

}  // namespace

void RegisterLuaContent() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterEngineLuaClasses();
        RegisterHandles();
        RegisterLocations();
        RegisterAssets();
    });
}

}  // namespace Engine::Content
