/*
 * Binds a scene object to one Lua table and relays the component's life events to functions cached
 * from it. Awake does the binding: it has the script's new() run through LuaAdapter, stores the
 * object, its node and the injections in the table, then fetches the functions that later events
 * call with the table as first argument. An event whose cached function is empty does nothing,
 * which is also the state before binding and after ClearLuaRef.
 */
#include "framework/lua/LuaBehaviour.h"

#include <utility>

#include "engine/core/Log.h"
#include "engine/scene/Layers.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "framework/assets/AddressableHelper.h"
#include "framework/lua/LuaAdapter.h"
#include "framework/lua/LuaScriptLoader.h"

namespace Nexil {

namespace Lua = Engine::Lua;

namespace {

// table[key] = an engine object (nil for none).
template <class T>
void SetObject(const Lua::TableRef& table, const std::string& key, T* object) {
    // The saved stack top is restored on both the normal and the throwing path, so no values are
    // left behind. lua_settable honours a __newindex metamethod, unlike a raw set.
    lua_State* L = table.State();
    const int top = lua_gettop(L);
    try {
        table.Push(L);
        lua_pushlstring(L, key.data(), key.size());
        Lua::Detail::PushBorrowed(L, object);
        lua_settable(L, -3);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
}

}  // namespace

Lua::TableRef LuaBehaviour::GetOrCreateLuaModule(bool rawget) {
    if (_luaTable || rawget)
        return _luaTable;
    const std::string name = LuaScriptLoader::GetLuaFilePath(luaFileRef);
    if (name.empty())
        return {};
    auto results = LuaAdapter::LoadScript(name, ".new()");
    if (!results)
        throw std::runtime_error("LuaBehaviour: " + name + ".new() returned nothing");
    // A first result that is not a table leaves the member empty, so the caller gets none and the
    // next call without rawget runs new() again.
    if (results->front().Type() == LUA_TTABLE)
        _luaTable = results->front().AsTable();
    return _luaTable;
}

void LuaBehaviour::LuaBinding() {
    if (!LuaAdapter::IsAlive)
        return;
    Lua::TableRef table = GetOrCreateLuaModule(false);
    const bool onUiLayer = sceneObject().layer() == Engine::Layers::NameToLayer("UI");
    if (!table)
        return;
    // Fetched ahead of the injections, so if one of them throws, ClearLuaRef can still run the
    // table's cleanup.
    _luaDestroy = table.Get<TableCall>("_destroy");
    SetObject(table, "sceneObject", &sceneObject());
    SetObject(table, "transform", &node());
    for (const ComponentRef& injection : luaInjections) {
        Engine::Component* component = injection.Component.Get();
        // An injected LuaBehaviour is stored as its module table, not as a component. If it has
        // not awoken yet the table is created here, and its own Awake later finds and fills that
        // same table.
        if (auto* other = dynamic_cast<LuaBehaviour*>(component))
            table.Set(injection.IndexKey, other->GetOrCreateLuaModule(false));
        else
            SetObject(table, injection.IndexKey, component);
        if (onUiLayer)
            LuaAdapter::BindUICallback(&sceneObject(), table, component, injection.IndexKey);
    }
    _luaAwake = table.Get<TableCall>("_awake");
    _luaStart = table.Get<TableCall>("_start");
    _luaEnable = table.Get<TableCall>("_enable");
    _luaDisable = table.Get<TableCall>("_disable");
    _luaAnimEvent = table.Get<decltype(_luaAnimEvent)>("onAnimationEvent");
    LuaAdapter::RegisterClearLuaRef(this);
    table.Set("awaked", true);
    bound_ = true;
}

void LuaBehaviour::Awake() {
    LuaBinding();
    if (_luaAwake)
        _luaAwake(_luaTable);
}

void LuaBehaviour::OnEnable() {
    if (_luaEnable)
        _luaEnable(_luaTable);
}

void LuaBehaviour::Start() {
    if (_luaStart)
        _luaStart(_luaTable);
}

void LuaBehaviour::OnDisable() {
    if (_luaDisable)
        _luaDisable(_luaTable);
}

void LuaBehaviour::OnAnimationEvent(const std::string& param) {
    if (_luaAnimEvent)
        _luaAnimEvent(_luaTable, param);
}

void LuaBehaviour::OnDestroy() {
    LuaAdapter::UnregisterClearLuaRef(this);
    ClearLuaRef();
}

void LuaBehaviour::ClearLuaRef() {
    // Without a table there is nothing to run, so a repeated call ends here.
    if (!_luaTable)
        return;
    // Let go first, so "_destroy" runs exactly once even when it raises.
    Lua::TableRef table = std::move(_luaTable);
    TableCall destroy = std::move(_luaDestroy);
    _luaTable = {};
    _luaDestroy = {};
    _luaAwake.Reset();
    _luaStart.Reset();
    _luaEnable.Reset();
    _luaDisable.Reset();
    _luaAnimEvent.Reset();
    if (destroy)
        destroy(table);
}

std::optional<std::string> LuaBehaviour::GetRelatedTemplateAssetPath() {
    if (!_luaTable)
        return std::nullopt;
    const auto address = _luaTable.Get<std::optional<std::string>>("__address");
    if (address && !address->empty())
        return AddressableHelper::GetAssetPathByAddress(*address);
    Engine::Log::Info("[Editor] assume it's game object name is address");
    std::string name = sceneObject().name();
    // Removes every copy of the 7-character suffix: "Panel(Clone)(Clone)" becomes "Panel".
    for (std::size_t at; (at = name.find("(Clone)")) != std::string::npos;)
        name.erase(at, 7);
    return AddressableHelper::GetAssetPathByAddress(name);
}

}  // namespace Nexil
