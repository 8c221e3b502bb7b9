// The scene as scripts see it: real Lua creating, finding, placing, cloning and destroying
// objects and components of a real world, and reading frame times inside runtime frames.

#include <mutex>
#include <string>

#include "engine/core/FrameLoop.h"
#include "engine/lua/Lua.h"
#include "engine/scene/ComponentTypeArg.h"
#include "engine/scene/RefConverter.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/scene/LuaSceneFixture.h"

namespace Nexil::Testing {
namespace {

using namespace Engine;

// Registered by name, with a reference field and a message; exposed as Test.Health.
struct Health : Component {
    int hp = 10;
    Ref<SceneObject> target;
    // The amount arrives as text, as in SendMessage('Hit', '3'), and std::stoi throws if it does
    // not begin with a number.
    void Hit(const std::string& amount) { hp -= std::stoi(amount); }
};

// Exposed as Test.Marker but never registered by name.
struct Marker : Component {};

class LuaSceneTest : public LuaSceneFixture {
  protected:
    // Two registrations with different lifetimes meet here. The Lua classes are declared once per
    // process, ahead of the base SetUp that builds the test's VM; the component's registered name
    // has to be entered anew for each test, after the base SetUp.
    void SetUp() override {
        static std::once_flag once;
        std::call_once(once, [] {
            Lua::Class<Health>("Test.Health")
                .Base<Component>()
                .HeldWeakly()
                .Field("hp", &Health::hp)
                .Field("target", &Health::target);
            Lua::Class<Marker>("Test.Marker").Base<Component>().HeldWeakly();
            // Marker has no registered name to look up, so this mapping ties its Lua class to the
            // component type.
            MapLuaComponentClass<Marker>();
        });
        LuaSceneFixture::SetUp();
        // Registry entries made after start-up go with every state reset.
        ComponentRegistry::Register<Health>("Health")
            .Field("hp", &Health::hp)
            .Field("target", &Health::target)
            .Message("Hit", &Health::Hit);
    }
};

// A component type can be given as a registered name or as an exposed class, and both routes must
// lead to the same component. An unknown name gives nil from GetComponent but an error from
// AddComponent.
TEST_F(LuaSceneTest, ComponentsByTypeNameAndByClass) {
    // The object's node is itself a component and comes first, which is why a lookup by
    // Engine.Component returns the node and the full list counts two: node and Health. The
    // rawequal check demands the identical Lua value from a second lookup, not just one that
    // compares equal. Adding a RectNode swaps the node, so a node value fetched earlier has to be
    // read again from the object.
    Run(R"(
        local hero = Engine.SceneObject('Hero')
        eq(tostring(hero), 'Hero (Engine.SceneObject)', 'tostring')
        local h = hero:AddComponent('Health')
        eq(h.hp, 10, 'pushed as its most derived exposed class')
        h.hp = 7
        eq(rawequal(hero:GetComponent(Test.Health), h), true, 'by class: the same value')
        eq(hero:GetComponent('Health').hp, 7, 'by name')
        eq(hero:GetOrAddComponent(Test.Health), h, 'GetOrAdd finds it')
        eq(h.sceneObject, hero, 'sceneObject') eq(h.name, 'Hero', 'name') eq(h.node, hero.node)
        eq(hero:GetComponent(Engine.Node), hero.node, 'node by class')
        eq(hero:GetComponent(Engine.Component), hero.node, 'the base class finds the first')
        eq(#hero:GetComponents(), 2, 'all') eq(#hero:GetComponents(Test.Health), 1, 'of a type')
        eq(hero:GetComponent('NoSuchType'), nil, 'unknown name')
        local m = hero:AddComponent(Test.Marker)
        eq(hero:GetComponent(Test.Marker), m, 'exposed class without a registered name')
        -- a rectangle node replaces the plain one, which reads as destroyed
        local old = hero.node
        local rn = hero:AddComponent(Engine.RectNode)
        eq(hero.node, rn, 'replaced') eq(IsNull(old), true, 'old node')
        rn.sizeDelta = Engine.Vector2(30, 40)
        eq(hero.rectNode.sizeDelta, Engine.Vector2(30, 40), 'rect node members')
        fails(function() hero:AddComponent('NoSuchType') end, 'unknown component type "NoSuchType"')
        fails(function() hero:GetComponent(Engine.Vector3) end, 'Engine.Vector3 is not a component class')
        fails(function() hero:AddComponent(Engine.Component) end, 'cannot add Engine.Component')
        fails(function() hero:GetComponent({}) end, 'invalid arguments to Engine.SceneObject.GetComponent')
    )");
}

// Activity has two senses here: activeSelf is the object's own flag, activeInHierarchy also needs
// active parents. With Root off, Child reads true for the first and false for the second.
TEST_F(LuaSceneTest, ObjectPropertiesLookupsAndMessages) {
    // SendMessage returns the number of receivers. The first Hit goes to an inactive object and
    // must change nothing, the second takes 3 from 10; an hp of 7 proves both, since two hits
    // would leave 4. Searches in children include the object itself, so Root and Child give two
    // nodes.
    Run(R"(
        local root = Engine.SceneObject('Root')
        local child = Engine.SceneObject('Child')
        child.transform:SetParent(root.node)
        child.tag = 'Enemy' child.layer = 5
        eq(child:CompareTag('Enemy'), true, 'tag') eq(child.layer, 5, 'layer')
        fails(function() child.layer = 40 end, 'layer 40 is outside 0..31')
        eq(Engine.SceneObject.FindWithTag('Enemy'), child, 'FindWithTag')
        eq(#Engine.SceneObject.FindObjectsWithTag('Enemy'), 1, 'FindObjectsWithTag')
        eq(Engine.SceneObject.Find('Root/Child'), child, 'Find by path')
        eq(Engine.SceneObject.Find('Nobody'), nil, 'Find none')

        local h = child:AddComponent('Health')
        eq(root:GetComponentInChildren(Test.Health), h, 'in children')
        eq(h:GetComponentInParent(Engine.Node), child.node, 'in parent: own first')
        eq(child:GetComponentInParent('Health'), h, 'in parent')
        eq(Engine.Object.FindObjectOfType(Test.Health), h, 'FindObjectOfType')

        child:SetActive(false)
        eq(child.activeSelf, false) eq(child.activeInHierarchy, false)
        eq(root:GetComponentInChildren('Health'), nil, 'inactive skipped')
        eq(root:GetComponentInChildren('Health', true), h, 'inactive included')
        eq(#root:GetComponentsInChildren(Engine.Node, true), 2, 'all nodes')
        eq(#Engine.Object.FindObjectsOfType('Health'), 0, 'only active objects')
        eq(child:SendMessage('Hit', '3'), 0, 'inactive objects receive nothing')
        child:SetActive(true)
        root:SetActive(false)
        eq(child.activeSelf, true) eq(child.activeInHierarchy, false, 'parent inactive')
        root:SetActive(true)

        eq(child:SendMessage('Hit', '3'), 1, 'one receiver') eq(h.hp, 7, 'message ran')
        eq(h:SendMessage('NoSuchMessage'), 0, 'no receiver')
        child.name = 'Renamed'
        eq(h.name, 'Renamed', 'a component has its object name')
    )");
}

// The flag of SetParent keeps the world position (true) or the local one (false): B at (0, 5, 0)
// under A at (10, 0, 0) gets the local position (-10, 5, 0), while C, with a local position of
// zero, jumps to A.
TEST_F(LuaSceneTest, HierarchyAndPlacement) {
    // With A at (10, 0, 0), scaled by 2 and turned +90 degrees about y, the point (1, 0, 0) is
    // scaled to (2, 0, 0), turned to (0, 0, -2) and moved to (10, 0, -2). Translate ignores the
    // scale: one step forward leads to x = 11, not 12. Sibling index 9 is cut to 1 because A has
    // two children at that point.
    Run(R"(
        local V = Engine.Vector3
        local a = Engine.SceneObject('A').node
        local b = Engine.SceneObject('B').node
        a.position = V(10, 0, 0)
        b.position = V(0, 5, 0)
        b:SetParent(a, true)
        eq(b.parent, a, 'parent') eq(a.childCount, 1, 'childCount') eq(a:GetChild(0), b, 'GetChild')
        eq(b.position, V(0, 5, 0), 'world kept') eq(b.localPosition, V(-10, 5, 0), 'local')
        fails(function() a:GetChild(3) end, 'child index 3 out of range (1 children)')
        fails(function() a:SetParent(b) end, 'its own child')

        local c = Engine.SceneObject('C').node
        c:SetParent(a, false)
        eq(c.position, V(10, 0, 0), 'local kept') eq(a:Find('C'), c, 'Find')
        eq(c:GetSiblingIndex(), 1, 'last') c:SetAsFirstSibling()
        eq(a:GetChild(0), c, 'first') eq(b:GetSiblingIndex(), 1, 'moved down')
        c:SetSiblingIndex(9) eq(c:GetSiblingIndex(), 1, 'clamped')
        b.parent = nil
        eq(b.parent, nil, 'detached') eq(b.position, V(0, 5, 0), 'detached in place')

        -- y up, left-handed: +90 degrees about y turns forward (+z) into right (+x)
        a.rotation = Engine.Quaternion.Euler(0, 90, 0)
        a.localScale = V(2, 2, 2)
        near(a.eulerAngles.y, 90, 'eulerAngles', 1e-3)
        eq(a:TransformDirection(V.forward), V.right, 'TransformDirection')
        eq(a:TransformPoint(V(1, 0, 0)), V(10, 0, -2), 'TransformPoint')
        eq(a:InverseTransformPoint(V(10, 0, -2)), V(1, 0, 0), 'InverseTransformPoint')
        eq(c.lossyScale, V(2, 2, 2), 'lossyScale')
        a:Translate(V(0, 0, 1))
        eq(a.position, V(11, 0, 0), 'Translate along its own axes')
        a:Translate(V(0, 0, 1), Engine.Space.World)
        eq(a.position, V(11, 0, 1), 'Translate in world space')
        a:Rotate(0, -90, 0)
        eq(a.rotation, Engine.Quaternion.identity, 'Rotate')
        a:Rotate(V.up, 90, Engine.Space.World)
        eq(a.forward, V.right, 'Rotate about an axis')
        a:LookAt(b)
        eq(a.forward, (b.position - a.position).normalized, 'LookAt')
        eq(a.sceneObject.name, 'A', 'sceneObject')
    )");
}

TEST_F(LuaSceneTest, DestroyTakesEffectAtTheEndOfTheFrame) {
    Runtime runtime;
    // These names are globals on purpose: each Run is a chunk of its own, and locals would be gone
    // in the one after the frame.
    Run(R"(
        hero = Engine.SceneObject('Hero')
        child = Engine.SceneObject('Child')
        child.node:SetParent(hero.node)
        health = hero:AddComponent('Health')
        node, childNode = hero.node, child.node
        Engine.Object.Destroy(hero)
        eq(IsNull(hero), false, 'alive until the end of the frame') eq(hero.name, 'Hero')
    )");
    runtime.RunFrame();
    // Destroyed values are not nil in Lua. Scripts therefore need IsNull to detect them, and
    // ipairs, which stops at the first nil, still visits all five entries. The child and its node
    // are among them because they go down with the parent.
    Run(R"(
        for _, o in ipairs({hero, health, node, child, childNode}) do
            eq(IsNull(o), true, tostring(o)) eq(o:IsNull(), true, 'obj:IsNull()')
        end
        fails(function() return hero.name end, 'attempt to access a destroyed Engine.SceneObject')
        fails(function() health.hp = 1 end, 'attempt to access a destroyed Test.Health')
        fails(function() node:GetChild(0) end, 'attempt to access a destroyed Engine.Node')
        eq(tostring(hero), 'null', 'tostring')
        eq(Engine.SceneObject.Find('Hero'), nil, 'gone from the world')
        Engine.Object.Destroy(hero)  -- a destroyed object reads as none

        local keep = Engine.SceneObject('Keep')
        local h = keep:AddComponent(Test.Health)
        Engine.Object.DestroyImmediate(h)
        eq(IsNull(h), true, 'component at once') eq(IsNull(keep), false, 'its object stays')
        eq(keep:GetComponent('Health'), nil, 'no longer found')
        Engine.SceneObject.DestroyImmediate(keep)
        eq(IsNull(keep), true, 'object at once')
    )");
    runtime.Shutdown();
}

TEST_F(LuaSceneTest, InstantiateClonesUnderAParent) {
    // With a parent and no flag the local values are kept: 1 under a parent at 100 gives 101. An
    // explicit position is in world space, so (5, 6, 7) reads back unchanged under that same
    // parent. Passing a component clones its object and returns the clone's matching component,
    // which is why viaComponent has hp directly.
    Run(R"(
        local V = Engine.Vector3
        local holder = Engine.SceneObject('Holder')
        holder.node.position = V(10, 0, 0)
        local original = Engine.SceneObject('Original')
        original.node:SetParent(holder.node, false)
        original.node.localPosition = V(1, 0, 0)  -- world x = 11
        local h = original:AddComponent('Health')
        h.hp = 3 h.target = holder
        local target = Engine.SceneObject('Target').node
        target.position = V(100, 0, 0)

        local keepLocal = Engine.Object.Instantiate(original, target)
        eq(keepLocal.name, 'Original(Clone)', 'name') eq(keepLocal.node.parent, target, 'parent')
        near(keepLocal.node.position.x, 101, 'local values under the parent')
        local keepWorld = Engine.SceneObject.Instantiate(original, target, true)
        near(keepWorld.node.position.x, 11, 'world placement kept')
        local free = Engine.Object.Instantiate(original)
        eq(free.node.parent, nil, 'no parent') near(free.node.position.x, 11, 'at the original')
        local copy = free:GetComponent(Test.Health)
        eq(rawequal(copy, h), false, 'a new component') eq(copy.hp, 3, 'fields copied')
        eq(copy.target, holder, 'references outside the hierarchy stay')

        local viaComponent = Engine.Object.Instantiate(h, target, false)
        eq(viaComponent.hp, 3, 'the clone of the component')
        eq(viaComponent.sceneObject.node.parent, target, 'cloned under the parent')
        local placed = Engine.Object.Instantiate(original, V(5, 6, 7), Engine.Quaternion.Euler(0, 90, 0), target)
        eq(placed.node.position, V(5, 6, 7), 'placed') near(placed.node.eulerAngles.y, 90, 'rotation', 1e-3)
        fails(function() Engine.Object.Instantiate(nil) end, 'invalid arguments to Engine.Object.Instantiate')
    )");
}

// A Ref field crosses into Lua as the object or nil, and the type is checked on assignment: a node
// is refused for a SceneObject field.
TEST_F(LuaSceneTest, RefFieldsCrossAsObjects) {
    Run(R"(
        target = Engine.SceneObject('T')
        health = Engine.SceneObject('H'):AddComponent('Health')
        eq(health.target, nil, 'empty')
        health.target = target
        eq(health.target, target, 'set from Lua')
        fails(function() health.target = health.node end, 'invalid value for Test.Health.target')
    )");
    auto* health = SceneObject::Find("H")->GetComponent<Health>();
    EXPECT_EQ(health->target.Get(), SceneObject::Find("T"));
    // Two ways for the field to become empty: the object it points to is destroyed, or a destroyed
    // object is assigned. Neither raises an error, and C++ then sees null as well.
    Run(R"(
        Engine.Object.DestroyImmediate(target)
        eq(health.target, nil, 'a destroyed target reads nil')
        health.target = target  -- a destroyed object reads as none
    )");
    EXPECT_EQ(health->target, nullptr);
}

// Setting a width under stretched anchors turns into a size difference: 50 - 200 = -150. That
// leaves x from 75 to 125 within the panel; an offsetMin of zero widens it to 0 to 125 and y from
// 10 to 90 into 0 to 90. Half of 125 by 90 gives the rect origin (-62.5, -45).
TEST_F(LuaSceneTest, RectNodeLayoutFromLua) {
    // The panel's pivot is at its centre, so 200 by 100 at (100, 50) covers (0, 0) to (200, 100).
    // The child's anchors span the panel and a sizeDelta of -20 takes 10 off each side, which
    // gives corners (10, 10) and (190, 90). Its rect is measured from the pivot and so starts at
    // (-90, -40).
    Run(R"(
        local V2, V3 = Engine.Vector2, Engine.Vector3
        local panel = Engine.SceneObject.CreateRect('Panel').rectNode
        panel.sizeDelta = V2(200, 100)
        panel.position = V3(100, 50, 0)
        local child = Engine.SceneObject('Child'):AddComponent(Engine.RectNode)
        child:SetParent(panel, false)
        child.anchorMin = V2(0, 0) child.anchorMax = V2(1, 1) child.sizeDelta = V2(-20, -20)
        eq(child.rect, Engine.Rect(-90, -40, 180, 80), 'rect')
        eq(child.offsetMin, V2(10, 10), 'offsetMin') eq(child.offsetMax, V2(-10, -10), 'offsetMax')
        eq(child.pivot, V2(0.5, 0.5), 'pivot') eq(child.anchoredPosition, V2(0, 0), 'anchored')
        local c = child:GetWorldCorners()
        eq(#c, 4, 'four corners')
        eq(c[1], V3(10, 10, 0), 'bottom-left') eq(c[2], V3(10, 90, 0), 'top-left')
        eq(c[3], V3(190, 90, 0), 'top-right') eq(c[4], V3(190, 10, 0), 'bottom-right')
        child:SetSizeWithCurrentAnchors(Engine.RectAxis.Horizontal, 50)
        near(child.rect.width, 50, 'width') eq(child.sizeDelta, V2(-150, -20), 'sizeDelta')
        child.offsetMin = V2(0, 0)
        -- the lower-left edge moves to the anchor, the upper-right one stays
        eq(child.rect, Engine.Rect(-62.5, -45, 125, 90), 'after offsetMin')
    )");
}

// Two frames at full speed, then one at half: time adds up to (1 + 1 + 0.5) / 60, while the
// unscaled step stays at 1 / 60.
TEST_F(LuaSceneTest, FrameTimesInsideRuntimeFrames) {
    Runtime runtime;  // simulated 60 fps
    Run(R"(
        frames = {}
        function update()
            local T = Engine.Time
            frames[#frames + 1] = {dt = T.deltaTime, u = T.unscaledDeltaTime, t = T.time,
                                   n = T.frameCount}
        end
    )");
    auto update = vm().GetGlobal<Lua::Callable<void()>>("update");
    // The listener holds update by reference, so update is released only after Shutdown, when no
    // more frames run, and still before TearDown ends the VM.
    runtime.loop().On(FramePhase::Update, [&update] { update(); });
    runtime.RunFrame();
    runtime.RunFrame();
    Run("Engine.Time.timeScale = 0.5");
    runtime.RunFrame();
    Run(R"(
        eq(#frames, 3, 'frames')
        eq(frames[1].n, 1, 'first frame') eq(frames[3].n, 3, 'third frame')
        near(frames[1].dt, 1 / 60, 'deltaTime') near(frames[2].t, 2 / 60, 'time')
        near(frames[3].dt, 0.5 / 60, 'scaled') near(frames[3].u, 1 / 60, 'unscaled')
        near(frames[3].t, 2.5 / 60, 'scaled time')
        fails(function() Engine.Time.deltaTime = 1 end, 'cannot set read-only Engine.Time.deltaTime')
    )");
    runtime.Shutdown();
    update.Reset();
}

}  // namespace
}  // namespace Nexil::Testing
