/*
 * Packs a small set of Lua scripts into bundles, starts a Lua host inside an engine runtime and
 * lets a test read back what the scripts did. HostTest::SetUp builds and installs the content,
 * writes the built-in scripts and creates the runtime, but it starts no host, so a test can still
 * swap the built-ins before it calls StartHost. Scripts record into the Lua tables hits and
 * events, which Hits, Events and Eval read from the current VM. Those tables vanish with their VM,
 * so whatever must survive a restart or shutdown is printed and read from log_ instead.
 */
#pragma once
// A real host for tests: scripts packed into real bundles (one group served over loopback by
// the devserver), the app's built-in bootstrap scripts, an engine runtime driving frames and
// the log collected.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/lua/Lua.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "framework/assets/SyncAssets.h"
#include "framework/lua/LuaAdapter.h"
#include "framework/lua/LuaHostRegistration.h"
#include "tests/engine/content/ContentKit.h"
#include "tools/pack/ContentPacker.h"

namespace Nexil::Testing {

// Globals every test script may use: hit(key) counts, ev(text) appends to a sequence.
inline constexpr const char* kBuiltinConst = R"(
hits = {}
function hit(k) hits[k] = (hits[k] or 0) + 1 end
events = {}
function ev(s) events[#events + 1] = s end
)";

// The whole bridge, recording every call; the scripts bind it when the test says so.
inline constexpr const char* kBridgeFunctions = R"(
function update(dt, udt) hit("update") end
function fixedUpdate(dt) hit("fixed"); ev(string.format("fixed@%.3f", Engine.Time.fixedTime)) end
function lateUpdate() hit("late") end
function onApplicationPause(p) hit("pause:" .. tostring(p)) end
function cs2LuaEvent(id, go, map)
  hit(string.format("event:%d:%s:%s", id, tostring(go ~= nil), tostring(map and map.k)))
end
function uiCallbackBinder(tab, com, typeName, key) hit("bind:" .. key .. ":" .. typeName) end
function onApplicationQuit() hit("quit") end
function onLateAppQuit() hit("latequit") end
)";

inline constexpr const char* kStartPipeline = R"(
Nexil.LuaAdapter.InitPipeLineNotify = function(ok)
  ev(string.format("notify:%s@%.3f", tostring(ok), Engine.Time.fixedTime))
end
Nexil.LuaAdapter.InitAssetPipeline()
)";

// Tests that put this in the bootstrap append it after kBridgeFunctions, so the functions exist by
// the time the bridge is bound. Run through Vm().DoString, it binds a host that is already
// running.
inline constexpr const char* kBindBridge = "Nexil.LuaAdapter.InitLuaEventBridage()\n";

// A behaviour module counting its life events per instance name.
// A behaviour module counting its life events (in Lua and in the log, which outlives the VM).
inline constexpr const char* kCounterModule = R"(
local function note(k) hit(k) print("life:" .. k) end
local M = {}
function M.new()
  note("new")
  local t = {}
  function t._awake(self) note("awake") end
  function t._enable(self) note("enable") end
  function t._start(self) note("start") end
  function t._disable(self) note("disable") end
  function t._destroy(self) note("destroy") end
  function t.onAnimationEvent(self, p) note("anim:" .. p) end
  return t
end
return M
)";

class HostTest : public ContentTest {
  protected:
    void SetUp() override {
        ContentTest::SetUp();
        RegisterLuaHost();
        // The listener captures this and writes to log_, so TearDown has to remove it before the
        // fixture goes away. The second string of each message is dropped.
        logId_ = Engine::Log::AddListener(
            [this](const std::string& m, const std::string&, Engine::LogType type) {
                log_.push_back({type, m});
            });
        // The returned text names the bundle, so a test can tell this copy from an override file
        // of the same module.
        AddSource("Assets/LuaSrc/a/b/c.lua", "return 'bundle a.b.c'");
        AddSource("Assets/LuaSrc/behaviours/Counter.lua", kCounterModule);
        AddSource("Assets/LuaSrc/behaviours/Keyed.lua",
                  "local M = {} function M.new() hit('keyed-new') return {marker = 'keyed'} end "
                  "return M");
        // One function returns two values and the other none, which gives LoadScript both result
        // shapes to handle.
        AddSource("Assets/LuaSrc/mod/Maker.lua",
                  "local M = {} function M.new() return {n = 42}, 'second' end "
                  "function M.nothing() end return M");
        // These six fillers and the four scripts above make ten in all, the number the pipeline
        // test expects in "Lua assets count: 10". Adding a script to the Lua groups means changing
        // that text too.
        for (const char* script :
             {"mobdebug.lua", "minimal_bundle_list.lua", "framework/main.lua",
              "battle/server/BattleServer.lua", "data/proto_define.lua", "system/systemInit.lua"})
            AddSource(std::string("Assets/LuaSrc/") + script, "return {}");
        // The battle, data and system scripts go to the group marked as not local, so the pipeline
        // has something to download. The other scripts stay in the local group.
        Pack(R"({"version": 7, "groups": [
                   {"name": "luascripts_assets_framework"},
                   {"name": "luascripts_remote", "local": false}],
                 "entries": [
                   {"path": "Assets/LuaSrc/a", "group": "luascripts_assets_framework"},
                   {"path": "Assets/LuaSrc/behaviours", "group": "luascripts_assets_framework"},
                   {"path": "Assets/LuaSrc/mod", "group": "luascripts_assets_framework"},
                   {"path": "Assets/LuaSrc/framework", "group": "luascripts_assets_framework"},
                   {"path": "Assets/LuaSrc/mobdebug.lua", "group": "luascripts_assets_framework"},
                   {"path": "Assets/LuaSrc/minimal_bundle_list.lua", "group": "luascripts_assets_framework"},
                   {"path": "Assets/LuaSrc/battle", "group": "luascripts_remote"},
                   {"path": "Assets/LuaSrc/data", "group": "luascripts_remote"},
                   {"path": "Assets/LuaSrc/system", "group": "luascripts_remote"}]})");
        Install();
        SetBuiltins(kBuiltinConst, kBridgeFunctions);
        runtime_ = std::make_unique<Engine::Runtime>();
        // Ties the content system to this runtime's loop, so the runtime has to exist first.
        Engine::Content::ContentSystem::Attach(runtime_->loop());
    }
    void TearDown() override {
        // The runtime goes first, while the listener is still attached, so messages logged during
        // its destruction still have a live log_ to land in.
        runtime_.reset();
        Engine::Log::RemoveListener(logId_);
        ContentTest::TearDown();
    }

    // The content system initialised and synchronous loads allowed, as after the pipeline's
    // first step.
    static void ReadyContent() {
        Initialize();
        SyncAssets::InitDone();
    }
    // Overwrites both files, so a later call replaces what SetUp wrote. A custom first script
    // should still contain kBuiltinConst, since Hits and Events read the tables it defines.
    static void SetBuiltins(const std::string& builtinConst, const std::string& bootstrap) {
        const std::string folder = Engine::Application::appPath() + "/resources/";
        Engine::Files::WriteAll(folder + "builtin_const.lua.txt", builtinConst);
        Engine::Files::WriteAll(folder + "bootstrap.lua.txt", bootstrap);
    }
    // The host on its own object, started by one frame.
    LuaAdapter& StartHost() {
        auto& host = Engine::SceneObject::Create("LuaAdapter").AddComponent<LuaAdapter>();
        runtime_->RunFrame();
        return host;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            runtime_->RunFrame();
    }
    // Frames until the scripts' notification arrived (bounded in time).
    void RunUntilNotified(double seconds = 20.0) {
        // Reaching the deadline is not reported here: the loop just ends, and the caller has to
        // check the events itself. The steady clock keeps the limit independent of changes to the
        // system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const std::string notified =
            "for _, e in ipairs(events) do if e:find('^notify') then return true end end "
            "return false";
        while (Eval(notified) == "false" && std::chrono::steady_clock::now() < end) {
            runtime_->RunFrame();
            // Gives the loopback download some real time between frames instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Looks the VM up on each call because Restart replaces it; don't keep the returned reference
    // across a restart. A missing VM throws, which fails the test instead of dereferencing null.
    static Engine::Lua::Vm& Vm() {
        Engine::Lua::Vm* vm = LuaAdapter::GetLuaEnv();
        if (!vm)
            throw std::logic_error("no VM");
        return *vm;
    }
    // The chunk's first result as text ("nil" for none).
    static std::string Eval(const std::string& code) {
        // The code becomes a function body, so it needs its own return. Further results are
        // dropped: "return 1, 2" gives "1".
        auto results = Vm().DoString("return tostring((function() " + code + " end)())", "test");
        return results.empty() ? "nil" : results.front().AsString();
    }
    static int Hits(const std::string& key) {
        // The key is pasted into a single-quoted Lua string, so it must not contain a single
        // quote. A key that was never hit counts as 0.
        return std::stoi(Eval("return hits['" + key + "'] or 0"));
    }
    // A copy of the sequence at this moment, fetched one entry at a time from Lua's index 1 up to
    // n.
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        const int n = std::stoi(Eval("return #events"));
        for (int i = 1; i <= n; ++i)
            out.push_back(Eval("return events[" + std::to_string(i) + "]"));
        return out;
    }
    std::size_t LogCount(const std::string& text) const {
        // Compares whole messages, unlike Logged and LogIndex, which accept the text anywhere in a
        // message.
        std::size_t n = 0;
        for (const auto& entry : log_)
            n += entry.second == text;
        return n;
    }
    bool Logged(Engine::LogType type, const std::string& text) const {
        for (const auto& [t, m] : log_)
            if (t == type && m.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Gives the first match. A missing text yields npos, the largest value, which would pass as
    // "later" in an order check, so assert that the text was found before comparing positions.
    std::size_t LogIndex(const std::string& text) const {
        for (std::size_t i = 0; i < log_.size(); ++i)
            if (log_[i].second.find(text) != std::string::npos)
                return i;
        return std::string::npos;
    }
    static std::string ScriptGuid(const std::string& relative) {
        // Computes the id from the asset path with the packer's own function, so tests need no
        // lookup in the catalog.
        return Pack::ContentId("Assets/LuaSrc/" + relative);
    }

    std::unique_ptr<Engine::Runtime> runtime_;
    // Kept in order of arrival, which is what makes comparing two LogIndex results a check of
    // order.
    std::vector<std::pair<Engine::LogType, std::string>> log_;
    Engine::Log::ListenerId logId_ = 0;
};

}  // namespace Nexil::Testing
