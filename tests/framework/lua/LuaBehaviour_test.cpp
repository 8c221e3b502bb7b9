// Scripted behaviours in a real scene: binding only on a live host, life events, injections,
// UI callback binding, the once-only "_destroy" and the module lookups of the host.
#include <gtest/gtest.h>

#include "engine/scene/Layers.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIComponents.h"
#include "framework/lua/LuaBehaviour.h"
#include "tests/framework/lua/HostKit.h"

namespace Nexil::Testing {
namespace {

using Engine::LogType;
using Engine::SceneObject;

class LuaBehaviourTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        Engine::RegisterUIComponents();
        // Modules are loaded synchronously when a behaviour wakes, so the content must be ready
        // before a test makes one.
        ReadyContent();
    }
    // A behaviour on a new object, woken only when `activate`.
    LuaBehaviour& Behaviour(const std::string& name, const std::string& script,
                            std::vector<ComponentRef> injections = {}, bool activate = true,
                            Engine::Node* parent = nullptr) {
        SceneObject& o = SceneObject::Create(name);
        // The object is switched off before the component is added, so the behaviour can't wake
        // until its script reference and injections are set.
        o.SetActive(false);
        if (parent)
            o.node().SetParent(parent);
        auto& b = o.AddComponent<LuaBehaviour>();
        b.luaFileRef = AssetReferenceLua(ScriptGuid(script));
        b.luaInjections = std::move(injections);
        if (activate)
            o.SetActive(true);
        return b;
    }
};

// Whether a behaviour binds is settled when it wakes. Without a live host it stays unbound for
// good, and enabling, messages or destruction later on don't change that.
TEST_F(LuaBehaviourTest, ABehaviourMadeBeforeTheHostIsAliveNeverCallsLua) {
    LuaBehaviour& early = Behaviour("Early", "behaviours/Counter.lua");
    StartHost();
    Frames(2);
    early.sceneObject().SetActive(false);
    early.sceneObject().SetActive(true);
    early.sceneObject().SendMessage("OnAnimationEvent", "x");
    Engine::Object::DestroyImmediate(&early.sceneObject());
    EXPECT_EQ(Eval("return next(hits)"), "nil");
    EXPECT_FALSE(early.bound());
}

TEST_F(LuaBehaviourTest, LifeEventsReachTheTableAndDestroyRunsOnce) {
    StartHost();
    LuaBehaviour& first = Behaviour("First", "behaviours/Counter.lua");
    // Creation, awake and enable have already happened inside Behaviour, while start waits for the
    // first frame.
    EXPECT_EQ(Hits("new"), 1);
    EXPECT_EQ(Hits("awake"), 1);
    EXPECT_EQ(Hits("enable"), 1);
    Frames(1);
    EXPECT_EQ(Hits("start"), 1);
    first.sceneObject().SetActive(false);
    EXPECT_EQ(Hits("disable"), 1);
    first.sceneObject().SetActive(true);
    EXPECT_EQ(Hits("enable"), 2);
    // The message name begins with a capital letter, yet it reaches the table's onAnimationEvent
    // with the parameter passed on.
    first.sceneObject().SendMessage("OnAnimationEvent", "hit");
    EXPECT_EQ(Hits("anim:hit"), 1);
    Engine::Lua::TableRef table = LuaAdapter::GetLuaModule(&first.sceneObject());
    // The module never sets this field; the binding does.
    EXPECT_EQ(table.Get<bool>("awaked"), true);
    EXPECT_EQ(Eval("return 1"), "1");

    // Restart clears it (one "_destroy"); destroying the object later calls nothing more.
    LuaBehaviour& second = Behaviour("Second", "behaviours/Counter.lua");
    // Lets go of the table before the restart, because a reference held here would stand in the
    // way of disposing the VM.
    table = {};
    LuaAdapter::Restart();
    // First and Second were both alive, so each contributes one destroy. The count comes from the
    // log because the hits went away with the old VM.
    EXPECT_EQ(LogCount("life:destroy"), 2u);
    Engine::Object::DestroyImmediate(&first.sceneObject());
    EXPECT_EQ(LogCount("life:destroy"), 2u);

    // Destroyed first, then restarted: still once.
    LuaBehaviour& third = Behaviour("Third", "behaviours/Counter.lua");
    EXPECT_TRUE(third.bound());
    Engine::Object::DestroyImmediate(&third.sceneObject());
    EXPECT_EQ(LogCount("life:destroy"), 3u);
    LuaAdapter::Restart();
    EXPECT_EQ(LogCount("life:destroy"), 3u);
    EXPECT_FALSE(second.GetOrCreateLuaModule(true));  // raw access never creates
}

TEST_F(LuaBehaviourTest, InjectedBehavioursShareTheirTableAndUiObjectsBindCallbacks) {
    StartHost();
    Vm().DoString(kBindBridge);
    // Left inactive, so its table does not exist until another behaviour injects it.
    LuaBehaviour& later = Behaviour("Later", "behaviours/Keyed.lua", {}, false);
    SceneObject& widgets = SceneObject::Create("Widgets");
    auto& button = widgets.AddComponent<Engine::Button>();
    auto& text = widgets.AddComponent<Engine::Text>();
    // Covers a behaviour, a button, a component with no callback to bind, and a null entry that
    // must be reported without stopping the rest.
    const std::vector<ComponentRef> injections = {
        {"other", Engine::Ref<Engine::Component>(&later)},
        {"button", Engine::Ref<Engine::Component>(&button)},
        {"label", Engine::Ref<Engine::Component>(&text)},
        {"missing", nullptr},
    };

    LuaBehaviour& plain = Behaviour("Plain", "behaviours/Counter.lua", injections, false);
    LuaBehaviour& ui = Behaviour("Panel", "behaviours/Counter.lua", injections, false);
    // The layer is set while the object is still inactive because callbacks are bound on waking.
    // Apart from script-side names, it is the one difference between Panel and Plain.
    ui.sceneObject().SetLayer(Engine::Layers::NameToLayer("UI"));
    plain.sceneObject().SetActive(true);
    // Plain sits outside the UI layer, so its button is injected but no callback is bound.
    EXPECT_EQ(Eval("return next(hits, nil) and hits['bind:button:Engine.Button']"), "nil");
    ui.sceneObject().SetActive(true);
    EXPECT_EQ(Hits("bind:button:Engine.Button"), 1);
    // Of the injected components, just the button is passed to the binder; the text and the
    // behaviour are not.
    EXPECT_EQ(Hits("bind:label:Engine.Text"), 0);
    EXPECT_EQ(Hits("bind:other:Nexil.LuaBehaviour"), 0);
    EXPECT_TRUE(Logged(LogType::Error, "Panel:missing is null "));

    // One table for "Later", made on demand, then bound by its own behaviour.
    EXPECT_EQ(Hits("keyed-new"), 1);
    later.sceneObject().SetActive(true);
    EXPECT_EQ(Hits("keyed-new"), 1);
    Engine::Lua::TableRef laterTable = LuaAdapter::GetLuaModule(&later.sceneObject());
    Engine::Lua::TableRef plainTable = LuaAdapter::GetLuaModule(&plain.sceneObject());
    // Equal references mean one shared table, so state written through one behaviour is visible
    // through the other.
    EXPECT_TRUE(plainTable.Get<Engine::Lua::TableRef>("other") == laterTable);
    EXPECT_EQ(LuaAdapter::GetLuaModule(&ui.sceneObject()).Get<Engine::Lua::TableRef>("other"),
              laterTable);
    EXPECT_EQ(laterTable.Get<std::string>("marker"), "keyed");
    EXPECT_EQ(laterTable.Get<bool>("awaked"), true);
    // Scene objects and components arrive in Lua as userdata, whereas an injected behaviour
    // arrives as its module table.
    EXPECT_EQ(laterTable.Get<Engine::Lua::Value>("sceneObject").Type(), LUA_TUSERDATA);
    EXPECT_EQ(plainTable.Get<Engine::Lua::Value>("button").Type(), LUA_TUSERDATA);
    EXPECT_TRUE(plainTable.Get<Engine::Lua::Value>("missing").IsNil());
}

// The chain is Parent, Middle, Child, and Middle has no behaviour. The search by key starts at the
// given node, passes over nodes without a module and stops at the first table that has the key.
TEST_F(LuaBehaviourTest, ModuleLookupsWalkUpFromTheNodeItself) {
    StartHost();
    LuaBehaviour& parent = Behaviour("Parent", "behaviours/Keyed.lua");
    SceneObject& middle = SceneObject::Create("Middle");
    middle.node().SetParent(&parent.node());
    LuaBehaviour& child = Behaviour("Child", "behaviours/Counter.lua", {}, true, &middle.node());

    using Engine::Lua::TableRef;
    const TableRef childTable = LuaAdapter::GetLuaModule(&child.sceneObject());
    const TableRef parentTable = LuaAdapter::GetLuaModule(&parent.sceneObject());
    // Child's own table has "_awake", so the search ends where it started. "marker" exists only in
    // Parent's table and is found two levels up.
    EXPECT_TRUE(LuaAdapter::GetLuaModuleParentContainsKey(&child.node(), "_awake") == childTable);
    EXPECT_TRUE(LuaAdapter::GetLuaModuleParentContainsKey(&child.node(), "marker") == parentTable);
    EXPECT_TRUE(LuaAdapter::GetLuaModuleParentContainsKey(&middle.node(), "marker") == parentTable);
    // A key that no ancestor has gives an empty reference and an error naming the starting node.
    EXPECT_TRUE(LuaAdapter::GetLuaModuleParentContainsKey(&child.node(), "nope").Empty());
    EXPECT_TRUE(Logged(LogType::Error, "'Child' can't find lua module with key: nope"));
    // The plain lookup does not climb: Middle has no module of its own, although its parent has
    // one.
    EXPECT_TRUE(LuaAdapter::GetLuaModule(&middle).Empty());

    EXPECT_EQ(LuaAdapter::GetLuaFilePathInEditor(&child.sceneObject()),
              "Assets/LuaSrc/behaviours/Counter.lua");
    EXPECT_EQ(LuaAdapter::GetLuaFilePathInEditor(&middle), "");
    // The same lookups from Lua.
    EXPECT_EQ(
        Eval("return Nexil.LuaAdapter.GetLuaModule(Engine.SceneObject.Find('Parent')).marker"),
        "keyed");
}

}  // namespace
}  // namespace Nexil::Testing
