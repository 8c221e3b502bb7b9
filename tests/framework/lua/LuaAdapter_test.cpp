// The Lua host on real bundles and a real frame loop: the event bridge, the start-up pipeline,
// restart and disposal.
#include <gtest/gtest.h>

#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/ui/Button.h"
#include "framework/lua/CloseWindow.h"
#include "framework/lua/IClearLuaRef.h"
#include "tests/framework/lua/HostKit.h"

namespace Nexil::Testing {
namespace {

using Engine::LogType;

class LuaAdapterTest : public HostTest {};

TEST_F(LuaAdapterTest, NothingReachesLuaBeforeTheBridgeIsBound) {
    StartHost();
    ASSERT_TRUE(LuaAdapter::IsAlive);
    EXPECT_EQ(Engine::Screen::sleepTimeout, Engine::SleepTimeout::NeverSleep);
    // A key press, a pause, a resume and a direct event are all sent while the bridge is unbound.
    // They must be dropped, not queued: the counts after binding start from zero.
    Engine::InputFeed::KeyPress(Engine::KeyCode::Escape);
    Engine::Application::SetPaused(true);
    Engine::Application::SetPaused(false);
    LuaAdapter::CS2LuaEvent(7, nullptr, std::nullopt);
    Frames(5);
    // next returns nil just for an empty table, so this rules out a hit under any key.
    EXPECT_EQ(Eval("return next(hits)"), "nil");
    EXPECT_FALSE(Logged(LogType::Error, "") || Logged(LogType::Exception, ""));

    Vm().DoString(kBindBridge);
    // Reaches Lua as event 2 with neither object nor map, hence "event:2:false:nil" below. A count
    // of 1 also shows that the press made before binding was not replayed.
    Engine::InputFeed::KeyPress(Engine::KeyCode::Escape);
    Frames(3);
    EXPECT_EQ(Hits("update"), 3);
    EXPECT_EQ(Hits("late"), 3);
    // Just a lower bound, because fixed steps need not match frames one for one.
    EXPECT_GT(Hits("fixed"), 0);
    EXPECT_EQ(Hits("event:2:false:nil"), 1);
    // The pause is forwarded within the call itself; no frame runs before the check.
    Engine::Application::SetPaused(true);
    EXPECT_EQ(Hits("pause:true"), 1);
    auto& window = Engine::SceneObject::Create("Window");
    // With an object and a map the same recorder gives "event:5:true:v": id, whether an object
    // came along, and the map's value under k.
    LuaAdapter::CS2LuaEvent(5, &window, LuaAdapter::LuaEventMap{{"k", "v"}});
    EXPECT_EQ(Hits("event:5:true:v"), 1);

    // A second host stays inert and says so.
    auto& second = Engine::SceneObject::Create("Other").AddComponent<LuaAdapter>();
    EXPECT_TRUE(second.inert());
    EXPECT_TRUE(Logged(LogType::Error, "just one instance pls: Other"));
    Frames(1);
    EXPECT_EQ(Hits("update"), 4);  // still one forward per frame
}

TEST_F(LuaAdapterTest, LaunchLanguageIsReadAsOneWholeKeyAndQuitCallsBothFunctions) {
    // The dotted name is stored as one global key, and a Macro table with a number in the same
    // place acts as a decoy. The quit functions print because their VM is gone by the time the
    // test looks. This bootstrap never binds the bridge, so the quit calls must work without it.
    SetBuiltins(std::string(kBuiltinConst) +
                    "_G['Macro.LaunchUILanguageId'] = 'en'\n"
                    "Macro = {LaunchUILanguageId = 42}\n",
                "function onApplicationQuit() print('quit one') end\n"
                "function onLateAppQuit() print('quit two') end\n");
    StartHost();
    // Walking the dotted path would find a number and fail the read.
    EXPECT_FALSE(Logged(LogType::Error, "Macro"));
    runtime_->Shutdown();
    EXPECT_FALSE(LuaAdapter::IsAlive);
    // Both positions are asserted first, since a missing "quit two" would give npos and let the
    // order check pass.
    ASSERT_NE(LogIndex("quit one"), std::string::npos);
    ASSERT_NE(LogIndex("quit two"), std::string::npos);
    EXPECT_LT(LogIndex("quit one"), LogIndex("quit two"));
    EXPECT_EQ(LuaAdapter::GetLuaEnv(), nullptr);  // destroyed with its object, disposed
}

TEST_F(LuaAdapterTest, PipelineDownloadsPreloadsAndNotifiesFromTheEndingStep) {
    // The bootstrap defines the functions, starts the pipeline and then binds the bridge, so the
    // test calls none of these itself.
    SetBuiltins(kBuiltinConst, std::string(kBridgeFunctions) + kStartPipeline + kBindBridge);
    StartHost();
    RunUntilNotified();
    // The wait stops at the notification, so further frames are needed to record the fixed step
    // that must follow it.
    Frames(3);
    const auto events = Events();
    auto notify = std::find_if(events.begin(), events.end(),
                               [](const std::string& e) { return e.rfind("notify:", 0) == 0; });
    ASSERT_NE(notify, events.end());
    // "notify:true@" is 12 characters long; the fixed time comes after it.
    EXPECT_EQ(notify->substr(0, 12), "notify:true@");
    // The ending step calls no fixedUpdate; the next step does.
    const std::string stepTime = notify->substr(notify->find('@'));
    EXPECT_EQ(std::count(events.begin(), events.end(), "fixed" + stepTime), 0);
    ASSERT_NE(notify + 1, events.end());
    EXPECT_EQ(notify + 1 == events.end() ? "" : (notify + 1)->substr(0, 6), "fixed@");
    // The pipeline notifies once, even though frames went on after it ended.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("notify", 0) == 0; }),
              1);

    // Each text must first appear no earlier than the one before it. The exclamation mark right
    // after "Bundles" keeps an attempt's message from matching the success message, which has more
    // words in between.
    const char* inOrder[] = {
        "LuaAdapter: 尝试下载最新代码Bundles！", "LuaAdapter: 将下载代码Bundles大小：",
        "LuaAdapter: 尝试下载最新代码Bundles成功！", "LuaAdapter: 尝试预加载Lua代码Bundles！",
        "LuaAdapter: 预加载Lua代码Bundles成功！Lua assets count: 10"};
    std::size_t last = 0;
    for (const char* text : inOrder) {
        const std::size_t at = LogIndex(text);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GE(at, last) << text;
        last = at;
    }
    EXPECT_EQ(LuaAdapter::InitAssetsPipelineStatus(), Engine::Content::OperationStatus::Succeeded);
    // The remote scripts are in memory now: require finds them synchronously.
    EXPECT_EQ(Eval("return type(require('battle.server.BattleServer'))"), "table");
}

// A failed first stage does not cut the pipeline short. Download and preload are each still
// attempted and log their own error, and the scripts get one answer, false.
TEST_F(LuaAdapterTest, FailedInitialisationStillDownloadsPreloadsAndReportsFalse) {
    // A catalog that does not parse fails the content system's initialisation.
    Engine::Files::WriteAll(Engine::Application::appPath() + "/content/catalog.json", "{oops");
    SetBuiltins(kBuiltinConst, std::string(kBridgeFunctions) + kStartPipeline + kBindBridge);
    StartHost();
    RunUntilNotified();
    const auto events = Events();
    ASSERT_FALSE(events.empty());
    // "notify:false@" is 13 characters long. The wait ends with the frame that recorded the
    // notification, so it is expected to be the last event still.
    EXPECT_EQ(events.back().substr(0, 13), "notify:false@");
    EXPECT_EQ(LuaAdapter::InitAssetsPipelineStatus(), Engine::Content::OperationStatus::Failed);
    EXPECT_TRUE(Logged(LogType::Log, "LuaAdapter: 尝试下载最新代码Bundles！"));
    EXPECT_TRUE(Logged(LogType::Error, "LuaAdapter: 尝试下载最新代码Bundles失败！"));
    EXPECT_TRUE(Logged(LogType::Log, "LuaAdapter: 尝试预加载Lua代码Bundles！"));
    EXPECT_TRUE(Logged(LogType::Error, "LuaAdapter: 预加载Lua代码Bundles失败！"));
    EXPECT_TRUE(Logged(LogType::Error, "Is preload done? True"));
}

// A host object that keeps one Lua function until asked to let go.
struct Holder : IClearLuaRef {
    Engine::Lua::Callable<void()> f;
    int cleared = 0;
    // When false, the holder keeps its function although it was asked to let go, which makes the
    // VM refuse disposal.
    bool obey = true;
    void ClearLuaRef() override {
        // Counts requests, including those the holder ignores.
        ++cleared;
        if (obey)
            f.Reset();
    }
};

TEST_F(LuaAdapterTest, RestartClearsEveryHolderAndLeavesANewVm) {
    SetBuiltins(kBuiltinConst, std::string(kBridgeFunctions) + kBindBridge);
    StartHost();
    Holder a, b;
    // A Callable keeps a reference into the VM, and the VM can be disposed only after such
    // references are released. Each holder therefore gets a function of its own to give up.
    a.f =
        Engine::Lua::Callable<void()>(Vm().DoString("return function() end").front().AsFunction());
    b.f =
        Engine::Lua::Callable<void()>(Vm().DoString("return function() end").front().AsFunction());
    LuaAdapter::RegisterClearLuaRef(&a);
    LuaAdapter::RegisterClearLuaRef(&a);
    LuaAdapter::RegisterClearLuaRef(&b);
    int listened = 0;
    // A listener from the C++ side. Restart has to drop it along with the Lua ones, and the frame
    // at the end confirms that it is no longer called.
    LuaAdapter::UpdateEvent.Add([&] { ++listened; });
    // The notification callback is one more Lua function held by the host, so Restart must release
    // it too. The global marker identifies the old VM.
    Vm().DoString("Nexil.LuaAdapter.InitPipeLineNotify = function() end marker = 1");

    // Called from outside Lua, so the restart is complete on return and the checks need no frame.
    LuaAdapter::Restart();
    EXPECT_EQ(a.cleared, 1);  // registered twice, kept once
    EXPECT_EQ(b.cleared, 1);
    EXPECT_FALSE(LuaAdapter::IsClearLuaRefRegistered(&a));
    EXPECT_FALSE(LuaAdapter::IsClearLuaRefRegistered(&b));
    EXPECT_EQ(LuaAdapter::UpdateEvent.Count(), 0u);
    EXPECT_FALSE(LuaAdapter::InitPipeLineNotify);
    EXPECT_TRUE(LuaAdapter::IsAlive);
    ASSERT_NE(LuaAdapter::GetLuaEnv(), nullptr);
    EXPECT_EQ(Eval("return marker"), "nil");  // a new VM
    EXPECT_TRUE(LuaAdapter::LuaUpdate);       // the new bootstrap bound the bridge again
    Frames(1);
    EXPECT_EQ(listened, 0);
    EXPECT_EQ(Hits("update"), 1);
}

// A script that asks for a restart is still running inside the VM to be disposed, so the request
// waits for the end of the frame and the script finishes first.
TEST_F(LuaAdapterTest, RestartFromLuaWaitsForTheEndOfTheFrame) {
    // This later update replaces the one in kBridgeFunctions. The restart count lives in the
    // key-value store because a Lua global would be lost with its VM, and each new VM would then
    // ask for a restart again.
    SetBuiltins(kBuiltinConst, std::string(kBridgeFunctions) +
                                   "function update()\n"
                                   "  hit('update')\n"
                                   "  if Engine.KeyValueStore.GetInt('restarts', 0) == 0 then\n"
                                   "    Engine.KeyValueStore.SetInt('restarts', 1)\n"
                                   "    Nexil.LuaAdapter.Restart()\n"
                                   "    print('the script went on')\n"
                                   "  end\n"
                                   "end\n" +
                                   kBindBridge);
    StartHost();  // its first frame's update asks for the restart
    EXPECT_TRUE(Logged(LogType::Log, "restarts at the end of this frame"));
    EXPECT_TRUE(Logged(LogType::Log, "the script went on"));
    EXPECT_FALSE(LuaAdapter::RestartPending());
    // The old VM did count a hit before it asked for the restart, so a zero here proves that the
    // tables are new.
    EXPECT_EQ(Hits("update"), 0);  // a fresh VM, made after that frame's update
    EXPECT_FALSE(Logged(LogType::Error, "") || Logged(LogType::Exception, ""));
    Frames(1);
    EXPECT_EQ(Hits("update"), 1);
}

TEST_F(LuaAdapterTest, RefusedDisposalNamesTheHeldFunctionsAndKeepsTheVm) {
    SetBuiltins(kBuiltinConst, kBridgeFunctions);
    StartHost();
    Holder stubborn;
    stubborn.obey = false;
    stubborn.f = Engine::Lua::Callable<void()>(
        Vm().DoString("\n\nreturn function() end", "=held.lua").front().AsFunction());
    LuaAdapter::RegisterClearLuaRef(&stubborn);
    Vm().DoString("marker = 1");
    LuaAdapter::Restart();
    EXPECT_EQ(stubborn.cleared, 1);
    EXPECT_TRUE(Logged(LogType::Error, "held.lua:3"));
    EXPECT_TRUE(Logged(LogType::Error, "LuaAdapter: cannot dispose the Lua VM"));
    // The held functions are named before the refusal itself is logged.
    EXPECT_LT(LogIndex("held.lua:3"), LogIndex("LuaAdapter: cannot dispose the Lua VM"));
    // The next Init replaced the kept VM.
    EXPECT_EQ(Eval("return marker"), "nil");
    EXPECT_TRUE(LuaAdapter::IsAlive);
    // ClearLuaRef did not release the function, so the test does it by hand before the fixture is
    // torn down.
    stubborn.f.Reset();
}

TEST_F(LuaAdapterTest, LoadScriptRequiresTheModuleAndCallsItsSuffix) {
    // LoadScript requires its module synchronously, so the content must be ready.
    ReadyContent();
    StartHost();
    // The suffix is applied to the required module, so this runs new() and returns both of its
    // values in order.
    auto made = LuaAdapter::LoadScript("mod.Maker", ".new()");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->size(), 2u);
    EXPECT_EQ(made->at(0).AsTable().Get<int>("n"), 42);
    EXPECT_EQ(made->at(1).AsString(), "second");
    // A call without results gives an empty answer, not an empty list.
    EXPECT_FALSE(LuaAdapter::LoadScript("mod.Maker", ".nothing()"));
}

TEST_F(LuaAdapterTest, CloseWindowClicksSendEventOneWithTheirObject) {
    SetBuiltins(kBuiltinConst, std::string(kBridgeFunctions) + kBindBridge);
    StartHost();
    auto& bare = Engine::SceneObject::Create("Bare");
    // With no button on the object, CloseWindow adds one that has no visual transition.
    bare.AddComponent<CloseWindow>();
    auto* added = bare.GetComponent<Engine::Button>();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->transition, Engine::Transition::None);
    auto& styled = Engine::SceneObject::Create("Styled");
    auto& own = styled.AddComponent<Engine::Button>();
    styled.AddComponent<CloseWindow>();
    // An existing button is reused and keeps its own transition; a second one would send the event
    // twice per click.
    EXPECT_EQ(styled.GetComponents<Engine::Button>().size(), 1u);
    EXPECT_EQ(own.transition, Engine::Transition::ColorTint);
    // Each click sends event 1 with an object and no map, so the two buttons together make two
    // hits under one key.
    added->Invoke();
    own.Invoke();
    EXPECT_EQ(Hits("event:1:true:nil"), 2);
}

}  // namespace
}  // namespace Nexil::Testing
