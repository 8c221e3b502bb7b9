/*
 * Owns the script VM in static state and connects it to the engine's frame moments. Start calls
 * Init, which builds the VM and runs the built-in scripts; InitLuaEventBridage then caches the
 * global functions that the frame moments call. InitAssetPipeline starts a chain of asynchronous
 * steps whose callbacks only raise flags, and FixedUpdate acts on them until the game is entered.
 * Dispose makes the holders of Lua references let go before it closes the VM, and Restart is
 * Dispose followed by Init.
 */
#include "framework/lua/LuaAdapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <typeindex>
#include <utility>

#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Input.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/StateReset.h"
#include "engine/core/Time.h"
#include "engine/lua/modules/LuaModules.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Layers.h"
#include "engine/scene/Node.h"
#include "engine/scene/RectNode.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "framework/assets/SyncAssets.h"
#include "framework/boot/UILaunch.h"
#include "framework/lua/IClearLuaRef.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaHeldFunctions.h"
#include "framework/lua/LuaScriptLoader.h"
#include "sdk/SdkHost.h"

namespace Nexil {

namespace Lua = Engine::Lua;
namespace Content = Engine::Content;
using Engine::Log;

namespace {

// Awake, Init and InitAssetPipeline all call this, since any of them may come first; the local
// static makes the hook register once.
void RegisterReset() {
    static const bool registered = [] {
        Engine::StateReset::Register("Nexil::LuaAdapter", [] { LuaAdapter::Reset(); });
        return true;
    }();
    (void)registered;
}

// The launch screen, when one exists and was not destroyed.
UILaunch* LaunchScreen() {
    UILaunch* launch = UILaunch::getInstance();
    return launch && !launch->IsDestroyed() ? launch : nullptr;
}

// A view without a copy: the string must outlive the span.
std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A call depth above zero means Lua frames are still on the stack, so the VM must not be closed
// now. No VM, or a disposed one, counts as outside.
bool InsideVmCall() {
    Lua::Vm* vm = LuaAdapter::GetLuaEnv();
    return vm && !vm->Disposed() && vm->Link()->callDepth > 0;
}

}  // namespace

std::string LuaAdapter::LuaDevPath() {
    return Engine::Application::persistentDataPath() + "/LuaSrc/";
}

// --- component moments

void LuaAdapter::Awake() {
    RegisterReset();
    // Web connections keep the platform's normal certificate checks (the engine's default).
    Engine::Screen::sleepTimeout = Engine::SleepTimeout::NeverSleep;
    // The search finds this instance too, so more than one means a duplicate. An inert duplicate
    // skips its later moments; otherwise its OnDestroy would dispose the static VM that the first
    // instance uses.
    if (Engine::SceneObject::FindObjectsOfType<LuaAdapter>(true).size() > 1) {
        Log::Error("just one instance pls: " + sceneObject().name());
        inert_ = true;
        return;
    }
    Object::DontDestroyOnLoad(&sceneObject());
}

void LuaAdapter::Start() {
    if (inert_)
        return;
    Init();
}

void LuaAdapter::Init() {
    RegisterReset();
    // The registry exists from here until Dispose or Reset. Outside that span, registering and
    // unregistering do nothing.
    _clearLuaRefs.emplace();
    _luaScriptLoader = std::make_unique<LuaScriptLoader>(LuaDevPath(), KLuaExt);
    LuaLoaderCheckOverride(true);
    _luaEnv = std::make_unique<Lua::Vm>();
    _luaEnv->RegisterBuiltin("rapidjson", luaopen_rapidjson);
    _luaEnv->RegisterBuiltin("pb", luaopen_pb);
    _luaEnv->RegisterBuiltin("pb.unsafe", luaopen_pb_unsafe);
    _luaEnv->RegisterBuiltin("pb.slice", luaopen_pb_slice);
    // The callback reads the static loader on each call instead of capturing it, so a released
    // loader gives "not found" rather than a dangling pointer.
    _luaEnv->AddLoader([](const std::string& name) -> std::optional<Lua::LoadedChunk> {
        if (!_luaScriptLoader)
            return std::nullopt;
        auto bytes = _luaScriptLoader->Loader(name);
        if (!bytes)
            return std::nullopt;
        std::string chunkName = name;
        std::replace(chunkName.begin(), chunkName.end(), '.', '/');
        // A leading "@" tells Lua that the chunk name is a file name, which error messages then
        // show as a path: "framework.main" becomes "@framework/main" plus KLuaExt.
        return Lua::LoadedChunk{std::move(*bytes), "@" + chunkName + KLuaExt};
    });
    // The SDK's channel adapter attaches to this object when the scripts initialise the SDK.
    SDK::RegisterImplementations();

    const std::string debugable = Engine::Application::persistentDataPath() + "/debugable.lua";
    // This optional file runs before the built-in scripts, so what it defines is already there
    // when they start.
    if (Engine::Files::Exists(debugable))
        _luaEnv->DoString(Engine::Files::ReadAll(debugable), "debugable");
    // A missing resource throws out of Init here, before IsAlive is set.
    RunBuiltin("builtin_const.lua", "builtin_const.lua.txt");
    RunBuiltin("bootstrap.lua", "bootstrap.lua.txt");
    IsAlive = true;

    try {
        const auto languageId =
            _luaEnv->GetGlobal<std::optional<std::string>>("Macro.LaunchUILanguageId");
        // A nil global becomes "", which keeps the launch screen's current language. A failure in
        // this block is only logged, because the VM is already usable without it.
        if (UILaunch* launch = LaunchScreen())
            launch->resetLanguage(languageId.value_or(""));
    } catch (const std::exception& e) {
        Log::Error(fmt::format("LuaAdapter: {}", e.what()));
    }
}

void LuaAdapter::RunBuiltin(const std::string& name, const std::string& chunkName) {
    auto resource = Engine::BuiltinResources::Load(name);
    if (!resource)
        throw std::runtime_error("LuaAdapter: the built-in resource \"" + name + "\" is missing");
    _luaEnv->DoBytes(AsBytes(resource->bytes), chunkName);
}

void LuaAdapter::Update() {
    if (inert_)
        return;
    if (Engine::Input::GetKeyDown(Engine::KeyCode::Escape))
        CS2LuaEvent(2, nullptr, std::nullopt);
    // Empty until InitLuaEventBridage has run, and again after Dispose; the other cached functions
    // are tested for the same reason.
    if (LuaUpdate)
        LuaUpdate(Engine::Time::deltaTime, Engine::Time::unscaledDeltaTime);
    // Housekeeping on every hundredth frame: 0, 100, 200 and so on.
    if (Engine::Time::frameCount % 100 == 0 && _luaEnv)
        _luaEnv->Tick();
    UpdateEvent.Invoke();
}

void LuaAdapter::FixedUpdate() {
    if (inert_)
        return;
    RunPipelineChecks();
}

void LuaAdapter::LateUpdate() {
    if (inert_)
        return;
    struct RestartAtExit {
        ~RestartAtExit() {
            // This runs after _luaLateUpdate has returned, when its own Lua frames are gone. If a
            // VM call is still open, the request stays pending for a later frame.
            if (s_restartPending && !InsideVmCall()) {
                // Cleared before the attempt, so a failing restart is not repeated every frame.
                s_restartPending = false;
                // An exception leaving a destructor ends the program through std::terminate, so it
                // has to be caught here.
                try {
                    Restart();
                } catch (const std::exception& e) {
                    Log::Error(
                        fmt::format("LuaAdapter: the deferred Restart failed: {}", e.what()));
                }
            }
        }
    } restartAtExit;  // also when lateUpdate raised
    if (_luaLateUpdate)
        _luaLateUpdate();
}

void LuaAdapter::OnApplicationPause(bool paused) {
    if (inert_)
        return;
    if (_luaAppPause)
        _luaAppPause(paused);
}

void LuaAdapter::OnApplicationQuit() {
    if (inert_)
        return;
    IsAlive = false;
    if (!_luaEnv || _luaEnv->Disposed())
        return;
    // These two are looked up at quit rather than cached by InitLuaEventBridage, and they run in
    // this order. A name that is not a function is skipped without stopping the other.
    for (const char* name : {"onApplicationQuit", "onLateAppQuit"}) {
        Lua::FunctionRef function;
        try {
            function = _luaEnv->GetGlobal<Lua::FunctionRef>(name);
        } catch (const std::exception&) {
            continue;  // not a function
        }
        if (!function.Empty())
            function.CallAndRelease();
    }
}

void LuaAdapter::OnDestroy() {
    if (inert_)
        return;
    // The preload handle is released here and not in Dispose, so the loaded script assets stay
    // held across a Restart.
    if (m_isPreloadedLuaBundles) {
        if (m_preloadLuaAssetsHandler.IsValid())
            Content::ContentSystem::Release(m_preloadLuaAssetsHandler);
        m_isPreloadedLuaBundles = false;
    }
    Engine::KeyValueStore::Save();
    Dispose();
}

// --- start-up pipeline

void LuaAdapter::InitAssetPipeline() {
    RegisterReset();
    // Flags left from an earlier run would make RunPipelineChecks skip ahead, so they are lowered
    // before the new run starts.
    m_shouldPreloadLuaBundles = false;
    m_shouldDownloadLuaBundles = false;
    m_assetsPipelineInitFinished = false;
    auto init = Content::ContentSystem::Initialize();
    if (UILaunch* launch = LaunchScreen()) {
        // Set before the completion callback is attached, so the action is in place however early
        // the pipeline finishes.
        launch->justEnterGame = &LuaAdapter::doEnterGame;
        launch->onInitAssetsPipelineStart();
    }
    init.Completed([](Content::Handle<std::shared_ptr<Content::ResourceLocator>> op) {
        SyncAssets::InitDone();
        // The status is kept until doEnterGame reports it. The callback starts no download itself;
        // it raises a flag for the next FixedUpdate.
        m_initAssetsPipelineStatus = op.Status();
        m_shouldDownloadLuaBundles = true;
    });
}

void LuaAdapter::RunPipelineChecks() {
    // Each flag is lowered before its step starts, because the step's callback raises the next
    // one. The checks stand in pipeline order, so a step that completes at once lets the following
    // one run in the same pass.
    if (m_shouldDownloadLuaBundles) {
        m_shouldDownloadLuaBundles = false;
        Log::Info("LuaAdapter: 尝试下载最新代码Bundles！");
        const std::vector<std::string> keys = {"lua",
                                               "mobdebug.lua",
                                               "framework/main.lua",
                                               "minimal_bundle_list.lua",
                                               "battle/server/BattleServer.lua",
                                               "data/proto_define.lua",
                                               "system/systemInit.lua"};
        auto size = Content::ContentSystem::GetDownloadSizeAsync(keys);
        // The size is only logged; the download below does not wait for it.
        size.Completed([](Content::Handle<std::int64_t> op) {
            Log::Info(fmt::format("LuaAdapter: 将下载代码Bundles大小：{}", op.Result()));
        });
        auto download = Content::ContentSystem::DownloadDependenciesAsync(
            keys, Content::MergeMode::Union, true);
        download.Completed([](Content::OperationHandle op) {
            const bool done = op.IsDone();
            if (done && op.Result().has_value()) {
                Log::Info("LuaAdapter: 尝试下载最新代码Bundles成功！");
            } else {
                Log::Error("LuaAdapter: 尝试下载最新代码Bundles失败！");
                Log::Error(std::string("Is download done? ") + (done ? "True" : "False"));
            }
            // Raised after a failed download too, so start-up goes on to the preload instead of
            // stopping here.
            m_shouldPreloadLuaBundles = true;
        });
    }
    if (m_shouldPreloadLuaBundles) {
        m_shouldPreloadLuaBundles = false;
        StartPreload();
    }
    // The pass that finishes the pipeline enters the game and skips the script's fixedUpdate;
    // later passes call it again.
    if (m_assetsPipelineInitFinished) {
        m_assetsPipelineInitFinished = false;
        afterAssetsInitialization();
    } else if (_luaFixedUpdate) {
        _luaFixedUpdate(Engine::Time::fixedDeltaTime);
    }
}

void LuaAdapter::StartPreload() {
    // A repeated run lets go of the previous handle before overwriting it, or its assets would
    // stay held with no way to release them.
    if (m_isPreloadedLuaBundles && m_preloadLuaAssetsHandler.IsValid())
        Content::ContentSystem::Release(m_preloadLuaAssetsHandler);
    Log::Info("LuaAdapter: 尝试预加载Lua代码Bundles！");
    m_preloadLuaAssetsHandler = Content::ContentSystem::LoadAssetsAsync<Engine::TextAsset>(
        {"lua"}, nullptr, Content::MergeMode::Union);
    m_isPreloadedLuaBundles = true;
    m_preloadLuaAssetsHandler.Completed(
        [](Content::Handle<std::vector<std::shared_ptr<Engine::TextAsset>>> op) {
            const bool done = op.IsDone();
            // The qualified call picks the base class's result, which can be tested for a value;
            // the plain op.Result() below gives the asset list.
            if (done && op.OperationHandle::Result().has_value()) {
                Log::Info(fmt::format("LuaAdapter: 预加载Lua代码Bundles成功！Lua assets count: {}",
                                      op.Result().size()));
            } else {
                Log::Error("LuaAdapter: 预加载Lua代码Bundles失败！");
                Log::Error(std::string("Is preload done? ") + (done ? "True" : "False"));
            }
            // As with the download, a failed preload still completes the pipeline.
            m_assetsPipelineInitFinished = true;
        });
}

void LuaAdapter::afterAssetsInitialization() {
    // The launch screen may still be playing its logo, so it decides when to call doEnterGame.
    // Without one, the game is entered at once.
    if (UILaunch* launch = LaunchScreen())
        launch->onInitAssetsPipelineEnd();
    else
        doEnterGame();
}

void LuaAdapter::doEnterGame() {
    // The flag reports whether the content system initialised. It says nothing about the download
    // or the preload: if only those failed, the callback still receives true.
    if (InitPipeLineNotify)
        InitPipeLineNotify(m_initAssetsPipelineStatus == Content::OperationStatus::Succeeded);
}

// --- event bridge

void LuaAdapter::InitLuaEventBridage() {
    if (!_luaEnv || _luaEnv->Disposed())
        throw std::logic_error("LuaAdapter.InitLuaEventBridage: there is no Lua VM");
    Lua::Vm& vm = *_luaEnv;
    // The script globals must be defined before this call. The functions are cached, so a script
    // that later assigns a new global "update" needs this method to run again. Each decltype makes
    // the conversion match the member it fills.
    LuaUpdate = vm.GetGlobal<decltype(LuaUpdate)>("update");
    _cs2luaEvent = vm.GetGlobal<decltype(_cs2luaEvent)>("cs2LuaEvent");
    _luaLateUpdate = vm.GetGlobal<decltype(_luaLateUpdate)>("lateUpdate");
    _luaAppPause = vm.GetGlobal<decltype(_luaAppPause)>("onApplicationPause");
    _luaFixedUpdate = vm.GetGlobal<decltype(_luaFixedUpdate)>("fixedUpdate");
    _uiCallbackBinder = vm.GetGlobal<decltype(_uiCallbackBinder)>("uiCallbackBinder");
}

void LuaAdapter::CS2LuaEvent(std::int32_t eventId, Engine::SceneObject* go,
                             const std::optional<LuaEventMap>& param) {
    // Events sent before the bridge is set up, or after Dispose, are dropped and not queued.
    if (_cs2luaEvent)
        _cs2luaEvent(eventId, go, param);
}

// --- clear-reference registry

void LuaAdapter::RegisterClearLuaRef(IClearLuaRef* luaRef) {
    if (!_clearLuaRefs || !luaRef)
        return;
    // A second registration is ignored, so one removal is enough and Dispose asks each holder
    // once. The registry does not own the holders: they must unregister before they are destroyed.
    if (std::find(_clearLuaRefs->begin(), _clearLuaRefs->end(), luaRef) == _clearLuaRefs->end())
        _clearLuaRefs->push_back(luaRef);
}

void LuaAdapter::UnregisterClearLuaRef(IClearLuaRef* luaRef) {
    if (!_clearLuaRefs)
        return;
    if (auto it = std::find(_clearLuaRefs->begin(), _clearLuaRefs->end(), luaRef);
        it != _clearLuaRefs->end())
        _clearLuaRefs->erase(it);
}

bool LuaAdapter::IsClearLuaRefRegistered(const IClearLuaRef* luaRef) {
    return _clearLuaRefs &&
           std::find(_clearLuaRefs->begin(), _clearLuaRefs->end(), luaRef) != _clearLuaRefs->end();
}

void LuaAdapter::LuaLoaderCheckOverride(bool checkOverride) {
    if (_luaScriptLoader)
        _luaScriptLoader->SetCheckOverride(checkOverride);
}

// --- lifetime

void LuaAdapter::Restart() {
    // A script that calls Restart is itself running in the VM, and Dispose would destroy it
    // beneath the caller. Only the request is recorded, and LateUpdate carries it out; repeated
    // requests in one frame give one restart.
    if (InsideVmCall()) {
        if (!s_restartPending)
            Log::Info(
                "LuaAdapter: Restart was called from Lua; the VM restarts at the end of "
                "this frame");
        s_restartPending = true;
        return;
    }
    // A direct restart also settles a pending request, which would otherwise restart the VM a
    // second time in LateUpdate.
    s_restartPending = false;
    Dispose();
    Init();
}

void LuaAdapter::Dispose() {
    // The order matters from here on: listeners, registered holders, cached functions and the SDK
    // let go first, because the VM can refuse to close while the host still holds references.
    UpdateEvent.Clear();
    if (_clearLuaRefs) {
        // A holder may register or unregister others while it clears: walk a copy.
        const std::vector<IClearLuaRef*> refs = *_clearLuaRefs;
        for (IClearLuaRef* ref : refs)
            ref->ClearLuaRef();
        // From now on a late unregister finds no registry and returns; Init creates a new one.
        _clearLuaRefs.reset();
    }
    InitPipeLineNotify.Reset();
    LuaUpdate.Reset();
    _cs2luaEvent.Reset();
    _luaLateUpdate.Reset();
    _luaFixedUpdate.Reset();
    _uiCallbackBinder.Reset();
    _luaAppPause.Reset();
    SDK::ReleaseLuaReferences();
    // The UI text language lookup is cleared by the UI module's own hook (see design notes).
    if (_luaEnv) {
        // When Dispose throws, the reset after it is skipped, so _luaEnv still points to the VM
        // and the remaining references can be dumped.
        try {
            _luaEnv->Dispose();
            _luaEnv.reset();
        } catch (const std::exception& e) {
            DumpLuaFunRefByHost(*_luaEnv);
            Log::Error(fmt::format("LuaAdapter: {}", e.what()));
        }
    }
    _luaScriptLoader.reset();
}

void LuaAdapter::Reset() {
    // Close without the refusal: the state reset drops every holder anyway.
    UpdateEvent.Clear();
    // Unlike Dispose, this drops the registry without calling ClearLuaRef on its entries.
    _clearLuaRefs.reset();
    InitPipeLineNotify.Reset();
    LuaUpdate.Reset();
    _cs2luaEvent.Reset();
    _luaLateUpdate.Reset();
    _luaFixedUpdate.Reset();
    _uiCallbackBinder.Reset();
    _luaAppPause.Reset();
    // The cached functions above belong to this VM and are therefore emptied before it goes.
    _luaEnv.reset();
    _luaScriptLoader.reset();
    // The script cache is static and does not go away with the loader object.
    LuaScriptLoader::ClearCache();
    IsAlive = false;
    m_initAssetsPipelineStatus = Content::OperationStatus::None;
    m_shouldDownloadLuaBundles = false;
    m_shouldPreloadLuaBundles = false;
    m_assetsPipelineInitFinished = false;
    s_restartPending = false;
}

// --- Lua views

std::optional<std::vector<Lua::Value>> LuaAdapter::LoadScript(const std::string& scriptName,
                                                              const std::string& func) {
    if (!_luaEnv || _luaEnv->Disposed())
        throw std::logic_error("LuaAdapter.LoadScript: there is no Lua VM");
    // func is appended to the require expression as Lua source: "a.b" with ".new()" runs "return
    // require('a.b').new()", and an empty func returns the module itself.
    auto results = _luaEnv->DoString("return require('" + scriptName + "')" + func, "chunk");
    if (results.empty())
        return std::nullopt;
    return results;
}

void LuaAdapter::BindUICallback(Engine::SceneObject* go, const Lua::TableRef& tab,
                                Engine::Component* com, const std::string& indexKey) {
    // A missing component is logged with its object name and key and then skipped, so one bad
    // injection does not stop the caller.
    if (!com || com->IsDestroyed()) {
        Log::Error((go ? go->name() : std::string()) + ":" + indexKey + " is null ");
        return;
    }
    const Engine::ComponentType& type = com->type();
    // Exact types only: subclasses of these still get callbacks.
    const std::type_index exact = type.typeIndex();
    if (exact == typeid(Engine::Text) || exact == typeid(Engine::Image) ||
        exact == typeid(Engine::RectNode) || exact == typeid(LuaBehaviour))
        return;
    if (_uiCallbackBinder)
        _uiCallbackBinder(tab, com, type.name(), indexKey);
}

Lua::TableRef LuaAdapter::GetLuaModule(Engine::SceneObject* go) {
    // A null object and an object without a LuaBehaviour both give an empty table reference.
    if (!go)
        return {};
    LuaBehaviour* behaviour = go->GetComponent<LuaBehaviour>();
    return behaviour ? behaviour->GetOrCreateLuaModule(false) : Lua::TableRef();
}

Lua::TableRef LuaAdapter::GetLuaModuleParentContainsKey(Engine::Node* trans,
                                                        const std::string& key) {
    // The walk starts at trans itself and goes up, so the nearest module wins. Nodes without a
    // behaviour or without the key are passed over. Only nil counts as absent: a key holding false
    // is a match.
    for (Engine::Node* node = trans; node; node = node->parent()) {
        LuaBehaviour* behaviour = node->sceneObject().GetComponent<LuaBehaviour>();
        if (!behaviour)
            continue;
        Lua::TableRef table = behaviour->GetOrCreateLuaModule(false);
        if (table && !table.Get<Lua::Value>(key).IsNil())
            return GetLuaModule(&node->sceneObject());
    }
    Log::Error("'" + (trans ? trans->name() : std::string()) +
               "' can't find lua module with key: " + key);
    return {};
}

std::string LuaAdapter::GetLuaFilePathInEditor(Engine::SceneObject* go) {
    LuaBehaviour* behaviour = go ? go->GetComponent<LuaBehaviour>() : nullptr;
    if (!behaviour)
        return "";
    std::string path = LuaScriptLoader::GetLuaFilePath(behaviour->luaFileRef);
    if (path.empty())
        return "";
    // Turns a dotted module path into a file path: "ui.login" becomes LuaDevPathRelative()
    // followed by "ui/login" and KLuaExt.
    std::replace(path.begin(), path.end(), '.', '/');
    return LuaDevPathRelative() + path + KLuaExt;
}

}  // namespace Nexil
