#pragma once
// A Lua module acting as the behaviour of a scene object: one instance table of the module per
// component (the module's `new()`), with the object, its node and the injected components
// stored in it, and the component's life events forwarded to the table's functions
// ("_awake", "_enable", "_start", "_disable", "_destroy", "onAnimationEvent"). Main thread only.

#include <string>
#include <vector>

#include "engine/lua/Lua.h"
#include "engine/scene/Component.h"
#include "framework/assets/AssetReferenceLua.h"
#include "framework/lua/ComponentRef.h"
#include "framework/lua/IClearLuaRef.h"

namespace Nexil {

class LuaBehaviour : public Engine::Component, public IClearLuaRef {
  public:
    AssetReferenceLua luaFileRef;
    std::vector<ComponentRef> luaInjections;

    // The module table: the existing one, or (unless rawget) a new one from the module's
    // `new()`; none when the reference names no module.
    Engine::Lua::TableRef GetOrCreateLuaModule(bool rawget);
    // Animation-event receiver.
    void OnAnimationEvent(const std::string& param);
    // Runs "_destroy" (once), then lets go of the table and every function.
    void ClearLuaRef() override;
    // Content path of the template this behaviour's object came from; none without a table.
    std::optional<std::string> GetRelatedTemplateAssetPath();

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Whether binding ran on a live host (for tools and tests).
    bool bound() const { return bound_; }

  private:
    using TableCall = Engine::Lua::Callable<void(Engine::Lua::TableRef)>;

    void LuaBinding();

    Engine::Lua::TableRef _luaTable;
    TableCall _luaAwake, _luaStart, _luaDestroy, _luaEnable, _luaDisable;
    Engine::Lua::Callable<void(Engine::Lua::TableRef, std::string)> _luaAnimEvent;
    bool bound_ = false;
};

}  // namespace Nexil
