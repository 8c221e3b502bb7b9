// Instantiate: deep copies with references remapped into the copy, placement under a parent,
// templates, and the copy's lifecycle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/scene/RectNode.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Template.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::ElementsAre;

// Copies small live hierarchies and templates with SceneObject::Instantiate and compares
// references, flags, names and positions of the copy with the source. Linker carries the
// references under test, and its Awake appends a line to this shared list. Since that line holds
// the parent, the referenced object's name and the world x, the list shows how far a copy had been
// set up when its Awake ran. SetUp empties the list and registers the Linker fields before a test
// creates objects.
std::vector<std::string> gAwakes;

struct Linker : Component {
    float value = 0;
    Ref<SceneObject> other;
    Ref<Linker> peer;
    std::vector<Ref<SceneObject>> list;
    // The cast drops the fraction, so 10.99 would be recorded as 10; the tests use whole-number x
    // positions to keep the text stable.
    void Awake() override {
        const Node* p = node().parent();
        gAwakes.push_back(name() + " under " + (p ? p->name() : "none") + " sees " +
                          (other ? other->name() : "none") +
                          " at x=" + std::to_string(static_cast<int>(node().position().x)));
    }
};

class CloneTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        gAwakes.clear();
        ComponentRegistry::Register<Linker>("Linker")
            .Field("value", &Linker::value)
            .Field("other", &Linker::other)
            .Field("peer", &Linker::peer)
            .Field("list", &Linker::list);
    }
};

TEST_F(CloneTest, ReferencesIntoTheHierarchyPointAtTheCopies) {
    auto& outside = SceneObject::Create("Outside");
    Linker& outsideLinker = outside.AddComponent<Linker>();
    auto& root = SceneObject::Create("Root");
    auto& child = SceneObject::Create("Child");
    child.node().SetParent(&root.node());
    Linker& rl = root.AddComponent<Linker>();
    Linker& cl = child.AddComponent<Linker>();
    rl.value = 3;
    rl.other = child;
    rl.peer = cl;
    // One entry inside the copied hierarchy, one outside it and one empty: the copy must redirect
    // the first, keep the second and leave the third null.
    rl.list = {child, outside, nullptr};
    cl.other = root;
    cl.peer = outsideLinker;
    cl.SetEnabled(false);
    auto& hiddenChild = SceneObject::Create("Hidden");
    hiddenChild.node().SetParent(&root.node());
    hiddenChild.SetActive(false);
    hiddenChild.SetLayer(5);
    hiddenChild.SetTag("Secret");

    SceneObject& copy = SceneObject::Instantiate(root);
    EXPECT_EQ(copy.name(), "Root(Clone)");
    // Fatal on failure, because GetChild(0) and GetChild(1) are dereferenced right below.
    ASSERT_EQ(copy.node().childCount(), 2);
    SceneObject& copyChild = copy.node().GetChild(0)->sceneObject();
    SceneObject& copyHidden = copy.node().GetChild(1)->sceneObject();
    // The suffix goes to the root of a copy only; Child gets it further down, when it is cloned on
    // its own.
    EXPECT_EQ(copyChild.name(), "Child");
    Linker& crl = *copy.GetComponent<Linker>();
    Linker& ccl = *copyChild.GetComponent<Linker>();

    EXPECT_EQ(crl.value, 3);
    EXPECT_TRUE(crl.other == &copyChild);
    EXPECT_TRUE(crl.peer == &ccl);
    ASSERT_EQ(crl.list.size(), 3u);
    EXPECT_TRUE(crl.list[0] == &copyChild);
    EXPECT_TRUE(crl.list[1] == &outside);  // outside the copied hierarchy: unchanged
    EXPECT_TRUE(crl.list[2] == nullptr);
    EXPECT_TRUE(ccl.other == &copy);
    EXPECT_TRUE(ccl.peer == &outsideLinker);
    EXPECT_FALSE(ccl.enabled());
    EXPECT_FALSE(copyHidden.activeSelf());
    EXPECT_EQ(copyHidden.layer(), 5);
    EXPECT_EQ(copyHidden.tag(), "Secret");
    // The original is untouched.
    EXPECT_TRUE(rl.other == &child);

    // Cloning a component's object hands back the copy's matching component.
    Linker& viaComponent = SceneObject::Instantiate(cl);
    EXPECT_EQ(viaComponent.name(), "Child(Clone)");
    EXPECT_NE(&viaComponent, &cl);
    EXPECT_TRUE(viaComponent.other == &root);  // root was not copied this time
}

// The flag after the parent picks what is kept: false keeps the local x, so 1 under a parent at
// 100 gives 101; true keeps the world x of 11, which makes the local one 11 - 100 = -89.
TEST_F(CloneTest, PlacementUnderAParent) {
    auto& holder = SceneObject::Create("Holder");
    holder.node().SetLocalPosition({10, 0, 0});
    auto& original = SceneObject::Create("Original");
    original.node().SetParent(&holder.node(), false);
    original.node().SetLocalPosition({1, 0, 0});  // world x = 11
    original.AddComponent<Linker>();
    auto& target = SceneObject::Create("Target");
    target.node().SetLocalPosition({100, 0, 0});
    // Drops the line that the original's own Awake wrote inside AddComponent, as the list below is
    // about copies.
    gAwakes.clear();

    SceneObject& local = SceneObject::Instantiate(original, &target.node(), false);
    EXPECT_EQ(local.node().parent(), &target.node());
    EXPECT_FLOAT_EQ(local.node().position().x, 101);
    SceneObject& world = SceneObject::Instantiate(original, &target.node(), true);
    EXPECT_FLOAT_EQ(world.node().position().x, 11);
    EXPECT_FLOAT_EQ(world.node().localPosition().x, -89);
    SceneObject& free = SceneObject::Instantiate(original);
    EXPECT_EQ(free.node().parent(), nullptr);
    EXPECT_FLOAT_EQ(free.node().position().x, 11);
    // The position is in world space even though a parent is given: the Awake list below expects
    // x=5, where a local value would read 105.
    SceneObject& placed =
        SceneObject::Instantiate(original, {5, 6, 7}, AngleAxis(90, {0, 1, 0}), &target.node());
    EXPECT_EQ(placed.node().parent(), &target.node());
    EXPECT_NEAR(placed.node().position().y, 6, 1e-4);
    EXPECT_NEAR(placed.node().eulerAngles().y, 90, 1e-3);

    // Awake runs once the copy is parented and placed.
    EXPECT_THAT(gAwakes, ElementsAre("Original(Clone) under Target sees none at x=101",
                                     "Original(Clone) under Target sees none at x=11",
                                     "Original(Clone) under none sees none at x=11",
                                     "Original(Clone) under Target sees none at x=5"));
    // A UI copy keeps its anchors and anchored position under the new parent.
    RectNode& canvas = *SceneObject::CreateRect("Canvas").rectNode();
    // Anchors at (1, 1) sit on the canvas's upper right corner, which is (400, 300) from the
    // centre of an 800 by 600 canvas; adding (-20, -30) gives the local position (380, 270)
    // checked below.
    canvas.SetSizeDelta({800, 600});
    RectNode& badge = *SceneObject::CreateRect("Badge").rectNode();
    badge.SetAnchorMin({1, 1});
    badge.SetAnchorMax({1, 1});
    badge.SetAnchoredPosition({-20, -30});
    RectNode& badgeCopy = *SceneObject::Instantiate(badge.sceneObject(), &canvas, false).rectNode();
    EXPECT_EQ(badgeCopy.anchoredPosition(), Vector2(-20, -30));
    EXPECT_FLOAT_EQ(badgeCopy.localPosition().x, 380);
    EXPECT_FLOAT_EQ(badgeCopy.localPosition().y, 270);

    auto& stale = SceneObject::Create("Stale");
    Node* staleNode = &stale.node();
    Object::DestroyImmediate(&stale);
    EXPECT_THROW(SceneObject::Instantiate(original, staleNode, false), std::invalid_argument);
}

TEST_F(CloneTest, TemplatesStayOutOfTheWorld) {
    // Ids tie the objects together inside the text. Object 1 refers to object 2 before that one is
    // listed, so a reference can't be resolved while its line is being read.
    auto t = Template::FromText(R"({"objects": [
        {"id": 1, "name": "Enemy", "components": [{"type": "Linker", "fields": {"other": 2, "value": 4}}]},
        {"id": 2, "name": "Weapon", "parent": 1}
    ]})",
                                "enemy.json");
    EXPECT_TRUE(gAwakes.empty());
    EXPECT_TRUE(t->root().isTemplate());
    EXPECT_EQ(World::ObjectCount(), 0u);
    EXPECT_EQ(SceneObject::Find("Enemy"), nullptr);
    EXPECT_TRUE(SceneObject::FindObjectsOfType<Linker>(true).empty());

    SceneObject& a = SceneObject::Instantiate(*t);
    SceneObject& b = SceneObject::Instantiate(*t, {3, 0, 0}, Quaternion(1, 0, 0, 0));
    // Awake already sees Weapon and x=3, so references and placement are both in place before it
    // runs.
    EXPECT_THAT(gAwakes, ElementsAre("Enemy(Clone) under none sees Weapon at x=0",
                                     "Enemy(Clone) under none sees Weapon at x=3"));
    Linker& la = *a.GetComponent<Linker>();
    EXPECT_EQ(la.value, 4);
    EXPECT_TRUE(la.other == &a.node().GetChild(0)->sceneObject());
    EXPECT_FALSE(la.other == b.GetComponent<Linker>()->other);
    EXPECT_EQ(World::ObjectCount(), 4u);

    // A template made from a live object is a detached copy.
    auto fromLive = Template::FromObject(a);
    // The source is destroyed before the template is used, so a link left into it would fail the
    // checks below.
    Object::DestroyImmediate(&a);
    SceneObject& c = SceneObject::Instantiate(*fromLive);
    // The source was itself a copy and had one suffix; instantiating adds the second, and storing
    // it as a template adds none.
    EXPECT_EQ(c.name(), "Enemy(Clone)(Clone)");
    EXPECT_TRUE(c.GetComponent<Linker>()->other == &c.node().GetChild(0)->sceneObject());
}

}  // namespace
