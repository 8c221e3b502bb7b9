/*
 * Connects the Lua host to the engine by registering component types under fixed names and then
 * the Lua classes from the engine, the SDK and the framework's own modules.
 */
#include "framework/lua/LuaHostRegistration.h"

#include "engine/scene/AssetRef.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/lua_scene.h"
#include "framework/lua/CloseWindow.h"
#include "framework/lua/LuaAdapter.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/lua_lua.h"
#include "framework/lua/lua_device_utils.h"
#include "framework/net/lua_udp_http.h"
#include "framework/utils/lua_utils.h"
#include "sdk/SdkHost.h"

namespace Nexil {

void RegisterLuaHost() {
    using Engine::ComponentRegistry;
    // Scenes refer to these names, so a renamed C++ class must keep its string.
    ComponentRegistry::Register<LuaAdapter>("Nexil.LuaAdapter");
    ComponentRegistry::Register<LuaBehaviour>("Nexil.LuaBehaviour")
        // Files name the script by its content id (or, without one, by the id as address).
        .Property(
            "luaFileRef",
            [](const LuaBehaviour& b) {
                // Only the content id is handed out; the address slot stays empty.
                return Engine::AssetRef{"", b.luaFileRef.AssetGUID()};
            },
            [](LuaBehaviour& b, Engine::AssetRef ref) {
                // The address is used only when the id is empty, so a reference carrying both
                // resolves by id.
                b.luaFileRef = AssetReferenceLua(ref.guid.empty() ? ref.address : ref.guid);
            })
        .Field("luaInjections", &LuaBehaviour::luaInjections)
        .Message("OnAnimationEvent", &LuaBehaviour::OnAnimationEvent);
    ComponentRegistry::Register<CloseWindow>("CloseWindow");

    Engine::RegisterEngineLuaClasses();
    SDK::RegisterLuaClasses();
    RegisterLuaLua();
    RegisterLuaUtils();
    RegisterLuaUdpHttp();
    Utils::RegisterLuaWordsFilter();
}

}  // namespace Nexil
