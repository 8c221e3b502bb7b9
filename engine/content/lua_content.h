#pragma once
// The Lua surface of the content system: Engine.AsyncOperationHandle (with
// Engine.AsyncOperationStatus and Engine.DownloadStatus), Engine.ResourceLocation,
// Engine.BundleSizeData, Engine.ResourceLocator, Engine.BundleResource and the asset classes
// Engine.TextAsset, Engine.Texture2D and Engine.Sprite.

#include <lua.hpp>

#include <string>

#include "engine/content/OperationHandle.h"
#include "engine/lua/Converter.h"

namespace Engine::Content {

// Also registers the engine classes the results use (scene objects, vectors, colours). Main
// thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaContent();

}  // namespace Engine::Content

namespace Engine::Lua {

// Every typed handle crosses as the one handle class, Engine.AsyncOperationHandle, whose
// Result pushes whatever the operation produced; a parameter typed Handle<T> accepts any
// handle. Include this header wherever a Handle<T> is exposed, so that every program sees this
// conversion and not the generic one.
template <class T>
struct Converter<Content::Handle<T>> : ValueConverter {
    using Storage = Content::Handle<T>;
    static constexpr int kLuaType = LUA_TUSERDATA;
    static bool Read(lua_State* L, int index, Storage& out) {
        Detail::ObjectArg<Content::OperationHandle> arg;
        if (!Detail::ReadRequired(L, index, arg)) {
            return false;
        }
        out = Storage(*arg.ptr);
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        Converter<Content::OperationHandle>::Push(
            L, static_cast<const Content::OperationHandle&>(value));
    }
    static std::string TypeName() { return Converter<Content::OperationHandle>::TypeName(); }
};

}  // namespace Engine::Lua
