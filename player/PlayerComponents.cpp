#include "player/PlayerComponents.h"

#include "engine/anim/AnimComponents.h"
#include "engine/ui/UIComponents.h"
#include "framework/assets/lua_assets.h"
#include "framework/boot/BootComponents.h"
#include "framework/boot/lua_boot.h"
#include "framework/lua/LuaHostRegistration.h"
#include "framework/net/lua_net.h"
#include "player/SampleComponents.h"

namespace Nexil::Player {

void RegisterPlayerComponents() {
    RegisterSampleComponents();
    Engine::RegisterUIComponents();
    Engine::RegisterAnimComponents();
    Boot::RegisterBootComponents();
    Boot::RegisterLuaBoot();  // the Lua classes of the UI, the animator and the boot screens
    RegisterLuaHost();
    RegisterLuaAssets();  // Nexil.AddressableHelper, Nexil.CatalogUrlEval, content handles
    RegisterLuaNet();     // Nexil.TcpClient and the codecs
}

}  // namespace Nexil::Player
