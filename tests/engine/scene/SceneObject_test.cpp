// Scene objects: components and their lookups, world lookups, layers, weak handles and
// objects kept across scene loads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/Files.h"
#include "engine/core/StateReset.h"
#include "engine/scene/Layers.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks scene objects through a small class tree, Shape with Circle and Square below it, which
// separates lookups by base class from lookups by exact type. Marker adds a trace of destruction
// to gDestroyed, which the scene load test reads. The first fixture registers the types before
// each test, and two tests then call ResetAll to see what remains. The second part sends messages
// by method name to components whose methods were bound at registration. There Shape stands for a
// component that receives nothing.
struct Shape : Component {};
struct Circle : Shape {};
struct Square : Shape {};

// Shared by all Marker instances and across tests, so it has to be emptied before each test and
// again between two loads whose results are checked separately.
std::vector<std::string> gDestroyed;
struct Marker : Component {
    // name() on a component gives the name of its scene object: the expected entries are "Gone"
    // and "LevelRoot", not "Marker".
    void OnDestroy() override { gDestroyed.push_back(name()); }
};

// Square is left out of the registration. The lookup test needs this to see an unregistered type,
// and the registry test to have a type without a name of its own.
class SceneObjectTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        gDestroyed.clear();
        ComponentRegistry::Register<Shape>("Shape");
        ComponentRegistry::Register<Circle>("Circle");
        ComponentRegistry::Register<Marker>("Marker");
    }
};

TEST_F(SceneObjectTest, ComponentLookupsByClassAndExactType) {
    auto& o = SceneObject::Create("O");
    Circle& circle = o.AddComponent<Circle>();
    Square& square = o.AddComponent<Square>();

    // Both components derive from Shape, and the one added first is returned.
    EXPECT_EQ(o.GetComponent<Shape>(), &circle);  // derived classes match
    EXPECT_EQ(o.GetComponent<Square>(), &square);
    EXPECT_THAT(o.GetComponents<Shape>(), ElementsAre(&circle, &square));
    EXPECT_EQ(o.GetComponent<Node>(), &o.node());
    // The node counts as a component too: node, circle and square make 3.
    EXPECT_EQ(o.GetComponents().size(), 3u);

    const ComponentType& shapeType = ComponentRegistry::TypeOf<Shape>();
    EXPECT_EQ(o.GetComponent(shapeType), &circle);
    // No component here is a plain Shape, so the exact lookup finds nothing although two derived
    // ones match above.
    EXPECT_EQ(o.GetComponentOfExactType(shapeType), nullptr);
    EXPECT_EQ(o.GetComponentOfExactType(square.type()), &square);
    EXPECT_EQ(o.GetComponent("Shape"), &circle);
    EXPECT_EQ(o.GetComponent("Nope"), nullptr);
    EXPECT_EQ(circle.type().name(), "Circle");
    EXPECT_FALSE(square.type().registered());  // used without registration: its C++ name
    EXPECT_THAT(square.type().name(), HasSubstr("Square"));

    // Adding by name makes a second Circle on the same object. It shares the type record of the
    // first, which is why the addresses of the types are compared.
    Component& byName = o.AddComponent("Circle");
    EXPECT_EQ(&byName.type(), &circle.type());
    EXPECT_NE(&byName, &circle);
    // With two circles present, the earlier one is returned and nothing is added.
    EXPECT_EQ(&o.GetOrAddComponent<Circle>(), &circle);
    auto& fresh = SceneObject::Create("Fresh");
    Circle* added = &fresh.GetOrAddComponent<Circle>();
    EXPECT_EQ(added, fresh.GetComponent<Circle>());

    // Written out instead of using EXPECT_THROW because the message must quote the unknown name.
    // FAIL() covers the case in which nothing is thrown.
    try {
        o.AddComponent("Nope");
        FAIL() << "expected an exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"Nope\""));
    }
}

TEST_F(SceneObjectTest, RegistryRulesAndReset) {
    EXPECT_NO_THROW(ComponentRegistry::Register<Circle>("Circle"));  // same again is fine
    // Names and types pair one to one: a taken name is refused to another type, and on the next
    // line a named type is refused a second name.
    EXPECT_THROW(ComponentRegistry::Register<Square>("Circle"), std::logic_error);
    EXPECT_THROW(ComponentRegistry::Register<Circle>("Round"), std::logic_error);
    EXPECT_NE(ComponentRegistry::Find("Circle"), nullptr);

    // The reset drops the names given in SetUp and empties the world, but the node types can still
    // be found by name afterwards.
    StateReset::ResetAll();
    EXPECT_EQ(ComponentRegistry::Find("Circle"), nullptr);
    EXPECT_NE(ComponentRegistry::Find("Node"), nullptr);
    EXPECT_NE(ComponentRegistry::Find("RectNode"), nullptr);
    EXPECT_EQ(World::ObjectCount(), 0u);
}

// The tree is Root with the children Off and On, and Deep below Off. Switching Off off makes Deep
// inactive as well, though Deep's own flag is never touched.
TEST_F(SceneObjectTest, HierarchyComponentLookups) {
    auto& root = SceneObject::Create("Root");
    auto& off = SceneObject::Create("Off");
    auto& deep = SceneObject::Create("Deep");
    auto& on = SceneObject::Create("On");
    off.node().SetParent(&root.node());
    deep.node().SetParent(&off.node());
    on.node().SetParent(&root.node());
    Circle& cDeep = deep.AddComponent<Circle>();
    Circle& cOn = on.AddComponent<Circle>();
    Square& sRoot = root.AddComponent<Square>();
    off.SetActive(false);

    // The search goes depth first in child order, so Deep would come before On. It is passed over
    // only because Off is inactive, and with true it is the first hit.
    EXPECT_EQ(root.GetComponentInChildren<Circle>(), &cOn);
    EXPECT_EQ(root.GetComponentInChildren<Circle>(true), &cDeep);
    // The search starts with the object itself, so the Square on Root leads the list.
    EXPECT_THAT(root.GetComponentsInChildren<Shape>(), ElementsAre(&sRoot, &cOn));
    EXPECT_THAT(root.GetComponentsInChildren<Shape>(true), ElementsAre(&sRoot, &cDeep, &cOn));
    EXPECT_EQ(on.GetComponentInParent<Square>(), &sRoot);
    EXPECT_EQ(deep.GetComponentInParent<Circle>(), nullptr);  // itself inactive
    EXPECT_EQ(deep.GetComponentInParent<Circle>(true), &cDeep);
    // With inactive objects allowed, the walk climbs past Off, which has no Square, up to Root.
    EXPECT_EQ(deep.GetComponentInParent<Square>(true), &sRoot);
}

TEST_F(SceneObjectTest, WorldLookupsSkipInactiveObjects) {
    auto& canvas = SceneObject::Create("Canvas");
    auto& panel = SceneObject::Create("Panel");
    auto& button = SceneObject::Create("Button");
    panel.node().SetParent(&canvas.node());
    button.node().SetParent(&panel.node());
    button.SetTag("Player");
    // A second holder of the tag and, below, of a Circle. It is inactive, so the default lookups
    // must return only the button's.
    auto& hidden = SceneObject::Create("Hidden");
    hidden.SetTag("Player");
    hidden.SetActive(false);
    Circle& c1 = button.AddComponent<Circle>();
    hidden.AddComponent<Circle>();

    // A bare name matches at any depth: Button is two levels below its root.
    EXPECT_EQ(SceneObject::Find("Button"), &button);
    EXPECT_EQ(SceneObject::Find("Canvas/Panel/Button"), &button);
    EXPECT_EQ(SceneObject::Find("/Canvas/Panel"), &panel);
    EXPECT_EQ(SceneObject::Find("Panel/Button"), nullptr);  // paths start at a root
    EXPECT_EQ(SceneObject::Find("Hidden"), nullptr);
    EXPECT_EQ(SceneObject::FindWithTag("Player"), &button);
    EXPECT_THAT(SceneObject::FindObjectsWithTag("Player"), ElementsAre(&button));
    EXPECT_EQ(SceneObject::FindWithTag("Enemy"), nullptr);
    EXPECT_TRUE(button.CompareTag("Player"));
    EXPECT_TRUE(c1.CompareTag("Player"));
    EXPECT_THAT(SceneObject::FindObjectsOfType<Circle>(), ElementsAre(&c1));
    // Passing true takes in inactive objects: c1 and the Circle on Hidden.
    EXPECT_EQ(SceneObject::FindObjectsOfType<Circle>(true).size(), 2u);

    // Only the parent is switched off. Button drops out of the lookups while its own flag stays
    // set, which is the difference between activeInHierarchy and activeSelf.
    panel.SetActive(false);
    EXPECT_EQ(SceneObject::Find("Button"), nullptr);
    EXPECT_FALSE(button.activeInHierarchy());
    EXPECT_TRUE(button.activeSelf());
}

TEST_F(SceneObjectTest, Layers) {
    EXPECT_EQ(Layers::NameToLayer("Default"), 0);
    EXPECT_EQ(Layers::NameToLayer("TransparentFX"), 1);
    EXPECT_EQ(Layers::NameToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(Layers::NameToLayer("Water"), 4);
    EXPECT_EQ(Layers::NameToLayer("UI"), 5);
    EXPECT_EQ(Layers::NameToLayer("Nope"), -1);
    EXPECT_EQ(Layers::LayerToName(3), "");
    // Reading a name at 99 does not throw, whereas naming a layer or moving an object to index 32
    // does.
    EXPECT_EQ(Layers::LayerToName(99), "");

    Layers::SetLayerName(8, "Battle");
    EXPECT_EQ(Layers::NameToLayer("Battle"), 8);
    // UI is bit 5 and Battle bit 8, so the mask is 32 + 256 = 288. The unknown name adds no bit,
    // although NameToLayer gives -1 for it.
    EXPECT_EQ(Layers::GetMask({"UI", "Battle", "Nope"}), (1 << 5) | (1 << 8));
    // Index 5 already carries "UI" and cannot be renamed. The next line tries the reverse, a name
    // that is already in use at index 8.
    EXPECT_THROW(Layers::SetLayerName(5, "Other"), std::invalid_argument);
    EXPECT_THROW(Layers::SetLayerName(9, "Battle"), std::invalid_argument);
    EXPECT_THROW(Layers::SetLayerName(32, "X"), std::out_of_range);

    auto& o = SceneObject::Create("O");
    o.SetLayer(Layers::NameToLayer("UI"));
    EXPECT_EQ(o.layer(), 5);
    EXPECT_THROW(o.SetLayer(32), std::out_of_range);
    // Names set at run time do not outlive a reset, so one test cannot leave layers behind for the
    // next.
    StateReset::ResetAll();
    EXPECT_EQ(Layers::NameToLayer("Battle"), -1);
}

TEST_F(SceneObjectTest, RefsKnowWhenTheirObjectIsDestroyed) {
    auto& o = SceneObject::Create("O");
    Circle& circle = o.AddComponent<Circle>();
    Ref<Circle> ref(circle);
    Ref<Component> base = ref;                     // to a base class
    std::weak_ptr<Circle> weak = ref;              // what the script binding keeps
    // This shared pointer keeps the component's memory alive past its destruction, which is what
    // allows IsDestroyed() to be read from it further down.
    std::shared_ptr<Circle> strong = weak.lock();  // e.g. held during a call
    Ref<Circle> back(weak);
    EXPECT_TRUE(back == &circle);
    // References of different static types are equal when they refer to the same component.
    EXPECT_TRUE(base == ref);
    EXPECT_EQ(base->GetInstanceID(), circle.GetInstanceID());
    EXPECT_NE(circle.GetInstanceID(), o.GetInstanceID());

    // Destroying the object destroys its components with it, so the handles to the Circle must
    // turn null without being told.
    Object::DestroyImmediate(&o);
    EXPECT_TRUE(ref == nullptr);  // marked destroyed, though still in memory
    EXPECT_TRUE(back == nullptr);
    EXPECT_TRUE(base == nullptr);
    EXPECT_FALSE(ref);
    // Lock() yields null although strong still owns the component: being marked destroyed counts,
    // not the reference count.
    EXPECT_EQ(ref.Lock(), nullptr);
    EXPECT_TRUE(strong->IsDestroyed());
    EXPECT_TRUE(Ref<SceneObject>() == nullptr);
    EXPECT_THROW(o.AddComponent<Circle>(), std::logic_error);
}

TEST_F(SceneObjectTest, SceneLoadsKeepOnlyObjectsMarkedToSurvive) {
    const std::string scene = TempDir() + "/level.json";
    Files::WriteAll(scene, R"({"objects": [
        {"id": 1, "name": "LevelRoot", "components": [{"type": "Marker"}]},
        {"name": "LevelChild", "parent": 1}
    ]})");

    auto& kept = SceneObject::Create("Kept");
    auto& keptChild = SceneObject::Create("KeptChild");
    keptChild.node().SetParent(&kept.node());
    kept.AddComponent<Marker>();
    // The call names the child, yet Kept, its root, has to survive too. Kept carries a Marker, so
    // its loss would show up in gDestroyed.
    Object::DontDestroyOnLoad(&keptChild);  // keeps its whole root hierarchy
    auto& gone = SceneObject::Create("Gone");
    gone.AddComponent<Marker>();

    auto roots = SceneManager::LoadScene(scene);
    EXPECT_THAT(gDestroyed, ElementsAre("Gone"));
    // Only top-level objects are returned. LevelChild is loaded as well but is reached through its
    // parent.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]->name(), "LevelRoot");
    EXPECT_EQ(SceneObject::Find("LevelRoot/LevelChild")->name(), "LevelChild");
    EXPECT_TRUE(kept.keptAcrossLoads());
    EXPECT_EQ(SceneObject::Find("KeptChild"), &keptChild);
    EXPECT_EQ(SceneManager::activeScenePath(), scene);

    // A second load replaces the level; a bad file changes nothing.
    gDestroyed.clear();
    EXPECT_THROW(SceneManager::LoadScene(TempDir() + "/missing.json"), SceneFileError);
    EXPECT_NE(SceneObject::Find("LevelRoot"), nullptr);
    SceneManager::LoadScene(scene);
    // The single entry also shows that the failed load before it destroyed no marked object.
    EXPECT_THAT(gDestroyed, ElementsAre("LevelRoot"));
    // Kept and KeptChild from before, plus LevelRoot and LevelChild from the latest load.
    EXPECT_EQ(World::ObjectCount(), 4u);
}

}  // namespace

namespace {

using namespace Engine;

struct Receiver : Component {
    std::vector<std::string> got;
    // The argument is stored before the throw, so a failing call still counts in got.
    void OnReply(const std::string& arg) {
        got.push_back(arg);
        if (arg == "throw")
            throw std::runtime_error("bad reply");
    }
};
struct LateReceiver : Receiver {};
struct Clicked : Component {
    int clicks = 0;
    void OnClick() { ++clicks; }
};

class SendMessageTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ComponentRegistry::Register<Receiver>("Receiver").Message("OnReply", &Receiver::OnReply);
        // LateReceiver has no message of its own here. Inherit takes over the binding of OnReply
        // from Receiver.
        ComponentRegistry::Register<LateReceiver>("LateReceiver").Inherit<Receiver>();
        ComponentRegistry::Register<Clicked>("Clicked").Message("OnClick", &Clicked::OnClick);
    }
};

TEST_F(SendMessageTest, ReachesEveryReceiverOfAnActiveObjectByName) {
    auto& bridge = SceneObject::Create("Bridge");
    auto& a = bridge.AddComponent<Receiver>();
    auto& b = bridge.AddComponent<LateReceiver>();
    bridge.AddComponent<Shape>();  // no receiver: skipped

    // SendMessageTo looks the object up by name and only tells whether anything received the
    // message, while SendMessage returns the number of receivers.
    EXPECT_TRUE(SceneObject::SendMessageTo("Bridge", "OnReply", "{\"code\":0}"));
    EXPECT_EQ(a.got, std::vector<std::string>{"{\"code\":0}"});
    EXPECT_EQ(b.got, std::vector<std::string>{"{\"code\":0}"});

    // A throwing receiver does not stop the next one.
    EXPECT_EQ(bridge.SendMessage("OnReply", "throw"), 2);
    EXPECT_EQ(b.got.size(), 2u);

    // False stands for both an object without such a method and, on the next line, a name that
    // matches no object.
    EXPECT_FALSE(SceneObject::SendMessageTo("Bridge", "NoSuchMethod", ""));
    EXPECT_FALSE(SceneObject::SendMessageTo("Nobody", "OnReply", ""));
    bridge.SetActive(false);
    EXPECT_EQ(bridge.SendMessage("OnReply", "x"), 0);
    // The two entries are the first reply and "throw". The send to the inactive object added none.
    EXPECT_EQ(a.got.size(), 2u);
}

TEST_F(SendMessageTest, ReachesMethodsWithoutParametersIgnoringTheArgument) {
    auto& object = SceneObject::Create("Button");
    auto& clicked = object.AddComponent<Clicked>();
    EXPECT_EQ(object.SendMessage("OnClick", "ignored"), 1);
    EXPECT_EQ(object.SendMessage("OnClick", ""), 1);
    EXPECT_EQ(clicked.clicks, 2);
    // Clicked binds only OnClick, so another message name reaches nobody on this object.
    EXPECT_EQ(object.SendMessage("OnReply", ""), 0);
}

}  // namespace
