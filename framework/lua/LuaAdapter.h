#pragma once
// The Lua host: the component that owns the process's one Lua VM. It runs the bootstrap
// scripts, drives the start-up pipeline of the content system until the scripts may enter the
// game, and forwards every tick, pause, quit and key event into global Lua functions. All its
// state is class-wide, so the rest of the host reaches it through static operations; only one
// live instance exists (the one on the scene object "LuaAdapter"). Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/OperationHandle.h"
#include "engine/core/BuiltinResources.h"
#include "engine/lua/Lua.h"
#include "engine/scene/Component.h"
#include "framework/lua/LuaScriptLoader.h"

namespace Engine {
class Node;
class SceneObject;
}  // namespace Engine

namespace Nexil {

class IClearLuaRef;

class LuaAdapter : public Engine::Component {
  public:
    using LuaEventMap = std::map<std::string, std::string>;
    static constexpr const char* KLuaExt = ".lua";

    // --- public class-wide fields (also seen by scripts)
    static inline bool IsAlive = false;
    static inline Engine::Lua::Callable<void(float, float)> LuaUpdate;
    static inline Engine::Lua::Callable<void(bool)> InitPipeLineNotify;
    // Raised once per frame after the Lua update; never replaced.
    static inline Engine::Lua::Event<> UpdateEvent;

    // --- static operations
    static Engine::Lua::Vm* GetLuaEnv() { return _luaEnv.get(); }
    // Persistent data folder + "/LuaSrc/": the script loader's override folder.
    static std::string LuaDevPath();
    static std::string LuaDevPathRelative() { return "Assets/LuaSrc/"; }
    // Dispose, then Init. From inside a Lua call (the VM cannot be closed while it runs) the
    // restart waits for the end of the frame.
    static void Restart();
    static bool RestartPending() { return s_restartPending; }
    static void CS2LuaEvent(std::int32_t eventId, Engine::SceneObject* go,
                            const std::optional<LuaEventMap>& param);
    static void RegisterClearLuaRef(IClearLuaRef* luaRef);
    static void UnregisterClearLuaRef(IClearLuaRef* luaRef);
    static bool IsClearLuaRefRegistered(const IClearLuaRef* luaRef);
    static void LuaLoaderCheckOverride(bool checkOverride);
    static void InitAssetPipeline();
    static void InitLuaEventBridage();
    // Runs "return require('<scriptName>')<func>" under the chunk name "chunk"; none when the
    // chunk returns nothing.
    static std::optional<std::vector<Engine::Lua::Value>> LoadScript(const std::string& scriptName,
                                                                     const std::string& func);
    static void BindUICallback(Engine::SceneObject* go, const Engine::Lua::TableRef& tab,
                               Engine::Component* com, const std::string& indexKey);
    static Engine::Lua::TableRef GetLuaModule(Engine::SceneObject* go);
    static Engine::Lua::TableRef GetLuaModuleParentContainsKey(Engine::Node* trans,
                                                               const std::string& key);
    static std::string GetLuaFilePathInEditor(Engine::SceneObject* go);
    static LuaScriptLoader* ScriptLoader() { return _luaScriptLoader.get(); }
    static Engine::Content::OperationStatus InitAssetsPipelineStatus() {
        return m_initAssetsPipelineStatus;
    }

    // --- component moments
    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    // A second host component stays inert for its whole life.
    bool inert() const { return inert_; }

    // Class-wide state back to its set-up values (engine state reset).
    static void Reset();

  private:
    static void Init();
    static void Dispose();
    static void RunBuiltin(const std::string& name, const std::string& chunkName);
    static void afterAssetsInitialization();
    static void doEnterGame();
    void RunPipelineChecks();
    void StartPreload();

    // --- class-wide state
    static inline std::unique_ptr<Engine::Lua::Vm> _luaEnv;
    static inline std::unique_ptr<LuaScriptLoader> _luaScriptLoader;
    static inline std::optional<std::vector<IClearLuaRef*>> _clearLuaRefs;
    static inline Engine::Lua::Callable<void()> _luaLateUpdate;
    static inline Engine::Lua::Callable<void(bool)> _luaAppPause;
    static inline Engine::Lua::Callable<void(float)> _luaFixedUpdate;
    static inline Engine::Lua::Callable<void(Engine::Lua::TableRef, Engine::Component*, std::string,
                                             std::string)>
        _uiCallbackBinder;
    static inline Engine::Lua::Callable<void(std::int32_t, Engine::SceneObject*,
                                             std::optional<LuaEventMap>)>
        _cs2luaEvent;
    static inline Engine::Content::OperationStatus m_initAssetsPipelineStatus =
        Engine::Content::OperationStatus::None;
    static inline bool m_shouldDownloadLuaBundles = false;
    static inline bool m_shouldPreloadLuaBundles = false;
    static inline bool m_assetsPipelineInitFinished = false;
    static inline bool s_restartPending = false;

    // --- per instance
    bool inert_ = false;
    bool m_isPreloadedLuaBundles = false;
    Engine::Content::Handle<std::vector<std::shared_ptr<Engine::TextAsset>>>
        m_preloadLuaAssetsHandler;
};

}  // namespace Nexil
