// Scene files: every field type through a round trip, objects and rect nodes, and the error
// for each kind of bad file (with nothing left behind).

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/Files.h"
#include "engine/scene/RectNode.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Template.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Loads scene text into live objects, writes them out again and compares, then feeds in broken
// text and checks the error and the object count. Component types are registered in each fixture's
// SetUp before any load, because the loader finds types, fields and enum names through that
// registry. Loading creates objects, resolves references between them and then runs Awake, while
// writing turns references back into ids. The last part does the same for record fields, meaning
// structs nested inside a component, and also clones them.
enum class Mode { Slow = 0, Fast = 7 };

// A small component for references to point at. The second fixture registers it without its field,
// which is enough there.
struct Target : Component {
    int hits = 0;
};

// Holds one member per supported field type. A new type needs a member here, a Field line in
// SetUp, a value in kScene and a check in ExpectHero, or the round trip won't cover it.
struct AllTypes : Component {
    bool flag = false;
    int count = 0;
    std::int64_t big = 0;
    float speed = 0;
    double precise = 0;
    std::string label;
    Vector2 v2{};
    Vector3 v3{};
    Vector4 v4{};
    Quaternion q{1, 0, 0, 0};
    Color tint{};
    Rect area{};
    Mode mode = Mode::Slow;
    AssetRef icon;
    Ref<SceneObject> other;
    Ref<Target> target;
    std::vector<int> numbers;
    std::vector<std::string> words;
    std::vector<Ref<SceneObject>> objects;
    // What the references looked like when Awake ran.
    std::string seenInAwake;
    // Records names instead of just testing for null, so the test can tell that the references
    // pointed at usable objects at this moment.
    void Awake() override {
        seenInAwake = other ? other->name() : "none";
        seenInAwake += target ? "+target" : "";
    }
};

class SceneFileTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The string is the key used in files and the member pointer supplies the type. A member
        // that isn't listed, such as seenInAwake, is not part of the file format.
        ComponentRegistry::Register<Target>("Target").Field("hits", &Target::hits);
        ComponentRegistry::Register<AllTypes>("AllTypes")
            .Field("flag", &AllTypes::flag)
            .Field("count", &AllTypes::count)
            .Field("big", &AllTypes::big)
            .Field("speed", &AllTypes::speed)
            .Field("precise", &AllTypes::precise)
            .Field("label", &AllTypes::label)
            .Field("v2", &AllTypes::v2)
            .Field("v3", &AllTypes::v3)
            .Field("v4", &AllTypes::v4)
            .Field("q", &AllTypes::q)
            .Field("tint", &AllTypes::tint)
            .Field("area", &AllTypes::area)
            .Field("mode", &AllTypes::mode)
            .Field("icon", &AllTypes::icon)
            .Field("other", &AllTypes::other)
            .Field("target", &AllTypes::target)
            .Field("numbers", &AllTypes::numbers)
            .Field("words", &AllTypes::words)
            .Field("objects", &AllTypes::objects);
        ComponentRegistry::RegisterEnum<Mode>({{"Slow", Mode::Slow}, {"Fast", Mode::Fast}});
    }
};

// Objects and components share one set of ids, and references may point forward: Hero names object
// 2 before it appears. The quaternion is stored x, y, z, w, so [0, 0, 0, 1] is the identity. The
// layer is given once by name and once by number.
constexpr const char* kScene = R"({
  "objects": [
    {"id": 1, "name": "Hero", "layer": "UI", "tag": "Player",
     "node": {"localPosition": [1, 2, 3], "localEulerAngles": [0, 90, 0], "localScale": [2, 2, 2]},
     "components": [
       {"type": "AllTypes", "id": 10, "fields": {
          "flag": true, "count": -5, "big": 9007199254740993, "speed": 0.1, "precise": 0.1,
          "label": "hé \"quoted\"", "v2": [1, 2], "v3": [1, 2, 3], "v4": [1, 2, 3, 4],
          "q": [0, 0, 0, 1], "tint": [1, 0.5, 0], "area": [0, 0, 640, 480], "mode": "Fast",
          "icon": "ui/hero.png", "other": 2, "target": 2, "numbers": [3, 1, 2],
          "words": ["a", "b"], "objects": [2, null, 1]}},
       {"type": "Target", "id": 11, "enabled": false}
     ]},
    {"id": 2, "name": "Sidekick", "parent": 1, "active": false,
     "components": [{"type": "Target", "id": 20, "fields": {"hits": 3}}]},
    {"id": 3, "name": "Panel", "layer": 5,
     "rectNode": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [300, 200],
                  "anchoredPosition": [0, 0]}}
  ]
})";

// Runs on the first load and again after saving and reloading, so anything it checks must survive
// both reading and writing.
void ExpectHero(const SceneObject& hero) {
    const AllTypes& a = *hero.GetComponent<AllTypes>();
    EXPECT_TRUE(a.flag);
    EXPECT_EQ(a.count, -5);
    // This is 2^53 + 1. Passing through a double would round it to an even neighbour ending in
    // 992.
    EXPECT_EQ(a.big, 9007199254740993LL);  // beyond double precision
    // Exact comparison is intended: the text 0.1 has to become the float nearest to it, and
    // likewise the nearest double for the next field.
    EXPECT_EQ(a.speed, 0.1f);
    EXPECT_EQ(a.precise, 0.1);
    EXPECT_EQ(a.label, "hé \"quoted\"");
    EXPECT_EQ(a.v2, Vector2(1, 2));
    EXPECT_EQ(a.v3, Vector3(1, 2, 3));
    EXPECT_EQ(a.v4, Vector4(1, 2, 3, 4));
    EXPECT_EQ(a.q, Quaternion(1, 0, 0, 0));
    // The file gives three components, and the missing alpha becomes 1.
    EXPECT_EQ(a.tint, (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(a.area, (Rect{0, 0, 640, 480}));
    EXPECT_EQ(a.mode, Mode::Fast);
    EXPECT_EQ(a.icon.address, "ui/hero.png");
    const SceneObject& side = hero.node().GetChild(0)->sceneObject();
    EXPECT_EQ(side.name(), "Sidekick");
    EXPECT_TRUE(a.other == &side);
    EXPECT_TRUE(a.target == side.GetComponent<Target>());  // object id: its Target
    EXPECT_THAT(a.numbers, ElementsAre(3, 1, 2));
    EXPECT_THAT(a.words, ElementsAre("a", "b"));
    // The list is indexed next, so a wrong size must stop here. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(a.objects.size(), 3u);
    EXPECT_TRUE(a.objects[0] == &side);
    EXPECT_TRUE(a.objects[1] == nullptr);
    EXPECT_TRUE(a.objects[2] == &hero);
    EXPECT_FALSE(hero.GetComponent<Target>()->enabled());
    EXPECT_EQ(side.GetComponent<Target>()->hits, 3);
    EXPECT_FALSE(side.activeSelf());
    // The file says "UI", which is the name of layer 5.
    EXPECT_EQ(hero.layer(), 5);
    EXPECT_EQ(hero.tag(), "Player");
    EXPECT_NEAR(hero.node().localEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(hero.node().localScale(), Vector3(2, 2, 2));
}

TEST_F(SceneFileTest, RoundTripKeepsEveryFieldType) {
    auto roots = SceneFile::LoadFromText(kScene, "hero.json");
    // Three objects are in the file but only Hero and Panel are roots, as Sidekick is a child of
    // Hero.
    ASSERT_EQ(roots.size(), 2u);
    SceneObject& hero = *roots[0];
    ExpectHero(hero);
    // Awake ran after all references were resolved.
    EXPECT_EQ(hero.GetComponent<AllTypes>()->seenInAwake, "Sidekick+target");
    RectNode* panel = roots[1]->rectNode();
    ASSERT_NE(panel, nullptr);
    // A root rect node lays out against a zero-size rect: stretching adds nothing.
    EXPECT_EQ(panel->rect().width, 300.0f);

    const std::string written = SceneFile::Write({roots[0], roots[1]});
    EXPECT_THAT(written, HasSubstr("\"speed\": 0.1,"));  // shortest float text
    EXPECT_THAT(written, HasSubstr("\"mode\": \"Fast\""));
    const std::string path = TempDir() + "/out.json";
    SceneFile::Save(path, {roots[0], roots[1]});
    // Destroying Hero takes Sidekick with it, which the count of 0 confirms. The reference hero is
    // dead from here on, so the code below works with the reloaded objects.
    Object::DestroyImmediate(roots[0]);
    Object::DestroyImmediate(roots[1]);
    ASSERT_EQ(World::ObjectCount(), 0u);

    auto again = SceneFile::Load(path);
    ASSERT_EQ(again.size(), 2u);
    ExpectHero(*again[0]);
    EXPECT_EQ(again[1]->rectNode()->rect().width, 300.0f);
    // Writing the reloaded objects must give identical text, so ids, key order and number
    // formatting may not depend on the particular load.
    EXPECT_EQ(SceneFile::Write({again[0], again[1]}), written);  // stable

    // Enums without registered names travel as numbers.
    again[0]->GetComponent<AllTypes>()->mode = static_cast<Mode>(3);
    EXPECT_THAT(SceneFile::Write({again[0]}), HasSubstr("\"mode\": 3"));
    // References outside the written hierarchy become null.
    again[0]->GetComponent<AllTypes>()->other = SceneObject::Create("Outside");
    EXPECT_THAT(SceneFile::Write({again[0]}), HasSubstr("\"other\": null"));
}

// Each string in mentions must occur somewhere in the error text. Checking fragments pins down the
// place and the cause without fixing the full wording.
struct BadCase {
    const char* what;
    const char* json;
    std::vector<const char*> mentions;
};

TEST_F(SceneFileTest, BadFilesNameTheProblemAndLeaveNothingBehind) {
    // Each text breaks one rule, so the error can be tied to it. The offset counts from 0: the
    // second comma in the first case is character 27. The count 4294967296 is 2^32, one more than
    // even an unsigned 32-bit value holds. In the wrong-type case, id 2 is the AllTypes component
    // itself.
    const BadCase cases[] = {
        {"bad JSON",
         R"({"objects": [ {"name": "A",, } ]})",
         {"bad.json", "invalid JSON at offset 27"}},
        {"unknown component type",
         R"({"objects": [{"id": 4, "name": "A", "components": [{"type": "Ghost"}]}]})",
         {"bad.json", "object 'A' (id 4)", "unknown component type \"Ghost\""}},
        {"unknown field",
         R"({"objects": [{"name": "A", "components": [{"type": "Target", "fields": {"hitz": 1}}]}]})",
         {"object 'A'", "component 'Target'", "field 'hitz'", "unknown field"}},
        {"wrong type",
         R"({"objects": [{"name": "A", "components": [{"type": "AllTypes", "fields": {"speed": "fast"}}]}]})",
         {"object 'A'", "component 'AllTypes'", "field 'speed'", "expected float, got string"}},
        {"wrong list item",
         R"({"objects": [{"name": "A", "components": [{"type": "AllTypes", "fields": {"numbers": [1, 2.5]}}]}]})",
         {"field 'numbers'", "item 1", "expected int"}},
        {"int out of range",
         R"({"objects": [{"name": "A", "components": [{"type": "AllTypes", "fields": {"count": 4294967296}}]}]})",
         {"field 'count'", "out of range"}},
        {"dangling reference",
         R"({"objects": [{"name": "A", "components": [{"type": "AllTypes", "fields": {"other": 99}}]}]})",
         {"field 'other'", "dangling reference", "99"}},
        {"reference of the wrong type",
         R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "AllTypes", "id": 2, "fields": {"target": 2}}]}]})",
         {"field 'target'", "id 2 is a AllTypes, expected Target"}},
        {"object without the referenced component",
         R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "AllTypes", "fields": {"target": 1}}]}]})",
         {"field 'target'", "object 'A' (id 1) has no Target"}},
        {"unknown enum name",
         R"({"objects": [{"name": "A", "components": [{"type": "AllTypes", "fields": {"mode": "Warp"}}]}]})",
         {"field 'mode'", "unknown enum value \"Warp\""}},
        {"unknown node field",
         R"({"objects": [{"name": "A", "node": {"position": [0, 0, 0]}}]})",
         {"object 'A'", "field 'position'", "unknown field"}},
        {"duplicate id",
         R"({"objects": [{"id": 1, "name": "A"}, {"id": 1, "name": "B"}]})",
         {"object 'B' (id 1)", "id 1 is used twice"}},
        {"unknown layer",
         R"({"objects": [{"name": "A", "layer": "Nowhere"}]})",
         {"object 'A'", "unknown layer \"Nowhere\""}},
        {"parent cycle",
         R"({"objects": [{"id": 1, "name": "A", "parent": 2}, {"id": 2, "name": "B", "parent": 1}]})",
         {"cycle"}},
        {"unknown object key",
         R"({"objects": [{"name": "A", "colour": 1}]})",
         {"object 'A'", "unknown key \"colour\""}},
        {"no objects", R"({"things": []})", {"unknown key \"things\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SceneFile::LoadFromText(c.json, "bad.json");
            // Reached only if the load succeeds. It records a failure without stopping, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const SceneFileError& e) {
            for (const char* m : c.mentions)
                EXPECT_THAT(e.what(), HasSubstr(m));
        }
        // Several cases fail after an object has been described correctly, so this checks that a
        // failed load takes back whatever it had created. It also gives the next case an empty
        // world.
        EXPECT_EQ(World::ObjectCount(), 0u);
    }

    // Hostile nesting: deep JSON and a deep parent chain are errors, not stack overflows.
    const std::string deepJson = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(SceneFile::LoadFromText(deepJson, "deep.json"), SceneFileError);
    std::string chain = R"({"objects": [{"id": 0})";
    // Each object names the previous one as its parent, so ids 0 to 300 form a single chain of 301
    // levels, past the limit of 256. Doubled braces are how fmt writes a literal brace.
    for (int i = 1; i <= 300; ++i)
        chain += fmt::format(R"(, {{"id": {}, "parent": {}}})", i, i - 1);
    chain += "]}";
    try {
        SceneFile::LoadFromText(chain, "chain.json");
        ADD_FAILURE() << "no error";
    } catch (const SceneFileError& e) {
        EXPECT_THAT(e.what(), HasSubstr("deeper than 256"));
    }
    EXPECT_EQ(World::ObjectCount(), 0u);

    // A file that can't be opened is reported with the same exception type as a malformed one, and
    // the message carries the path.
    try {
        SceneFile::Load(TempDir() + "/none.json");
        ADD_FAILURE() << "no error";
    } catch (const SceneFileError& e) {
        EXPECT_THAT(e.what(), HasSubstr("none.json"));
    }
    // Both objects lack a parent, which is fine for a scene but not for a template, which stands
    // for one hierarchy.
    try {
        Template::FromText(R"({"objects": [{"name": "A"}, {"name": "B"}]})", "two.json");
        ADD_FAILURE() << "no error";
    } catch (const SceneFileError& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr("two.json"), HasSubstr("exactly one root")));
    }
}

// Records: structs of named members, as objects in files.
struct Step {
    // Typed as the base class, so a record can point at any component, including a node.
    Ref<Component> target;
    std::string method;
    float delay = 0.5f;
    // Pairs file keys with members, which makes the struct usable as a field. The names appear in
    // this order in the error text checked below, so reordering or renaming them changes those
    // messages.
    static auto FieldMembers() {
        return std::tuple{RecordField("target", &Step::target),
                          RecordField("method", &Step::method), RecordField("delay", &Step::delay)};
    }
};
// Uses the record both inside a list and on its own, since each form has its own path in error
// messages.
struct Script : Component {
    std::vector<Step> steps;
    Step single;
};

class RecordFieldTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ComponentRegistry::Register<Target>("Target");
        ComponentRegistry::Register<Script>("Script")
            .Field("steps", &Script::steps)
            .Field("single", &Script::single);
    }
};

TEST_F(RecordFieldTest, RecordsTravelAsObjectsAndCloneWithTheirReferences) {
    auto roots = SceneFile::LoadFromText(R"({"objects": [
      {"id": 1, "name": "Root", "components": [
        {"type": "Script", "fields": {
           "steps": [{"target": 2, "method": "Go", "delay": 2}, {"method": "Stop"}, {"target": 1}],
           "single": {"target": null, "method": "Once"}}}]},
      {"id": 3, "name": "Child", "parent": 1,
       "components": [{"type": "Target", "id": 2}]}]})",
                                         "records.json");
    ASSERT_EQ(roots.size(), 1u);
    const SceneObject& root = *roots[0];
    const SceneObject& child = root.node().GetChild(0)->sceneObject();
    const Script& script = *root.GetComponent<Script>();
    ASSERT_EQ(script.steps.size(), 3u);
    // Id 2 belongs to a component of an object listed later in the file, so references inside
    // records also have to wait until all objects exist.
    EXPECT_TRUE(script.steps[0].target == child.GetComponent<Target>());  // a component id
    EXPECT_EQ(script.steps[0].method, "Go");
    EXPECT_EQ(script.steps[0].delay, 2.0f);
    // A member left out of the file keeps its initial value, which is null for a reference.
    EXPECT_TRUE(script.steps[1].target == nullptr);
    EXPECT_EQ(script.steps[1].delay, 0.5f);               // left out: the default
    EXPECT_TRUE(script.steps[2].target == &root.node());  // an object id: its first component
    EXPECT_EQ(script.steps[2].method, "");
    EXPECT_EQ(script.single.method, "Once");

    const std::string written = SceneFile::Write({&root});
    EXPECT_THAT(written, HasSubstr("\"method\": \"Go\""));
    auto again = SceneFile::LoadFromText(written, "again.json");
    // Compares a second write with the first, which catches a record member that is written but
    // not read back.
    EXPECT_EQ(SceneFile::Write({again[0]}), written);

    // A clone's records point into the clone.
    SceneObject& copy = SceneObject::Instantiate(root);
    const Script& copied = *copy.GetComponent<Script>();
    ASSERT_EQ(copied.steps.size(), 3u);
    // Copying the reference as it stands would leave the clone pointing at the original's child.
    // It has to be mapped to the matching component in the copy.
    EXPECT_TRUE(copied.steps[0].target ==
                copy.node().GetChild(0)->sceneObject().GetComponent<Target>());
    EXPECT_EQ(copied.steps[0].delay, 2.0f);

    // A record's errors add the member to the path: the list item's index first, then the member
    // name, then the type mismatch.
    const BadCase cases[] = {
        {"unknown member",
         R"({"objects": [{"components": [{"type": "Script", "fields": {"single": {"methd": "x"}}}]}]})",
         {"field 'single'", "unknown member \"methd\" of {target, method, delay}"}},
        {"wrong member type",
         R"({"objects": [{"components": [{"type": "Script", "fields": {"steps": [{"delay": "soon"}]}}]}]})",
         {"field 'steps'", "item 0", "delay: expected float, got string"}},
        {"not an object",
         R"({"objects": [{"components": [{"type": "Script", "fields": {"single": [1, "x"]}}]}]})",
         {"field 'single'", "expected {target, method, delay}, got array"}},
    };
    // The loaded, reloaded and cloned hierarchies are still alive here, so a failed load is
    // checked against this count and not against zero.
    const std::size_t before = World::ObjectCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SceneFile::LoadFromText(c.json, "bad.json");
            ADD_FAILURE() << "no error";
        } catch (const SceneFileError& e) {
            for (const char* m : c.mentions)
                EXPECT_THAT(e.what(), HasSubstr(m));
        }
        EXPECT_EQ(World::ObjectCount(), before);
    }
}

}  // namespace
