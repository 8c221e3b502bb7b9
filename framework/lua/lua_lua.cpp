// Script surface of framework/lua. Everything on LuaAdapter is class-wide, so it is exposed
// as static members; the VM handle itself stays on the host side.

#include "framework/lua/lua_lua.h"

#include <mutex>
#include <optional>
#include <string>

#include "engine/lua/Lua.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "framework/lua/LuaAdapter.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaScriptLoader.h"

namespace Nexil {

namespace {

namespace Lua = Engine::Lua;

// The quoted names are what scripts look up, so renaming a C++ member must leave its string alone,
// unusual spellings such as InitLuaEventBridage included.
void RegisterAdapter() {
    using A = LuaAdapter;
    // The unary plus turns the captureless lambda into a plain function pointer, which HeldWeakly
    // receives as the test for a destroyed component. KLuaExt is wrapped in a lambda so that
    // scripts get it as a string.
    Lua::Class<A>("Nexil.LuaAdapter")
        .Base<Engine::Component>()
        .HeldWeakly(+[](const A& a) { return a.IsDestroyed(); })
        .StaticField("IsAlive", &A::IsAlive)
        .StaticField("LuaUpdate", &A::LuaUpdate)
        .StaticField("InitPipeLineNotify", &A::InitPipeLineNotify)
        .StaticEvent("UpdateEvent", &A::UpdateEvent)
        .StaticProperty("LuaDevPath", &A::LuaDevPath)
        .StaticProperty("LuaDevPathRelative", &A::LuaDevPathRelative)
        .StaticProperty("KLuaExt", [] { return std::string(A::KLuaExt); })
        .StaticMethod("Restart", &A::Restart)
        .StaticMethod("CS2LuaEvent", &A::CS2LuaEvent, {"eventId", "go", "param"})
        .StaticMethod("LuaLoaderCheckOverride", &A::LuaLoaderCheckOverride, {"checkOverride"})
        .StaticMethod("InitAssetPipeline", &A::InitAssetPipeline)
        .StaticMethod("InitLuaEventBridage", &A::InitLuaEventBridage)
        .StaticMethod("LoadScript", &A::LoadScript, {"scriptName", "func"})
        .StaticMethod("BindUICallback", &A::BindUICallback, {"go", "tab", "com", "indexKey"})
        .StaticMethod("GetLuaModule", &A::GetLuaModule, {"go"})
        .StaticMethod("GetLuaModuleParentContainsKey", &A::GetLuaModuleParentContainsKey,
                      {"trans", "key"})
        .StaticMethod("GetLuaFilePathInEditor", &A::GetLuaFilePathInEditor, {"go"});
}

// Unlike the adapter, a behaviour is used through its instances, so its members are registered
// with Method and Property instead of the static forms.
void RegisterBehaviour() {
    using B = LuaBehaviour;
    // luaFileRef has a getter and no setter, so scripts can read it but not assign it. They
    // receive the runtime key instead of the reference object.
    Lua::Class<B>("Nexil.LuaBehaviour")
        .Base<Engine::Component>()
        .HeldWeakly(+[](const B& b) { return b.IsDestroyed(); })
        .Method("GetOrCreateLuaModule", &B::GetOrCreateLuaModule, {"rawget"})
        .Method("OnAnimationEvent", &B::OnAnimationEvent, {"param"})
        .Method("ClearLuaRef", &B::ClearLuaRef)
        .Method("GetRelatedTemplateAssetPath", &B::GetRelatedTemplateAssetPath)
        .Property("luaFileRef", [](const B& b) { return b.luaFileRef.RuntimeKey(); });
}

// Of the three classes here, this is the one registered with a constructor, so scripts can create
// their own loader.
void RegisterLoader() {
    using S = LuaScriptLoader;
    // Both constructor arguments are strings, so swapping the path and the extension would not be
    // caught by their types. CheckOverride has a getter and a setter and can be assigned from a
    // script.
    Lua::Class<S>("Nexil.LuaScriptLoader")
        .Constructor<std::string, std::string>({"luaDevPath", "luaExt"})
        .Property("CheckOverride", &S::CheckOverride, &S::SetCheckOverride)
        .Method("Loader", &S::Loader, {"filepath"})
        .Method("LoadFromAB", &S::LoadFromAB, {"filepath"})
        // Scripts name a script reference by its runtime key.
        .StaticMethod("GetLuaFilePath",
                      [](const std::string& runtimeKey) {
                          // Rebuilds a temporary reference from the key, so the form that a
                          // behaviour's luaFileRef yields is the one accepted here.
                          return S::GetLuaFilePath(AssetReferenceLua(runtimeKey));
                      },
                      {"luaref"});
}

}  // namespace

// Repeated calls are harmless because the flag lets the registrations complete once. If one of
// them throws, the flag stays unset and the next call starts again with RegisterAdapter.
void RegisterLuaLua() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterAdapter();
        RegisterBehaviour();
        RegisterLoader();
    });
}

}  // namespace Nexil
