// Lookup, merge modes, loading of every kind, handles and the internal-id transform, on real
// bundles built by nexil-pack and loaded by the standard (asynchronous) providers.
#include <gtest/gtest.h>

#include "engine/content/ContentError.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/ResourceManager.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Template.h"
#include "engine/scene/World.h"
#include "tests/engine/content/ContentKit.h"

namespace Nexil::Testing {
namespace {

using namespace Engine::Content;
using Engine::TextAsset;

// Weapon names id 1 as its parent, so an instantiated Hero has one child. The local position (1,
// 2, 3) is the base for the expected positions in the instantiation test.
constexpr const char* kHero =
    R"({"objects": [{"id": 1, "name": "Hero", "node": {"localPosition": [1, 2, 3]}},
                                                {"id": 2, "name": "Weapon", "parent": 1}]})";

// Gives the tests a packed, installed and initialised app whose content is all local. Label A
// covers a and b, label B covers b and c, and the group label "all" covers the three texts, so the
// merge modes give different answers for the same keys.
class ContentSystemTest : public ContentTest {
  protected:
    // The steps depend on each other: the base SetUp makes the folders and the signing key, Pack
    // reads the sources from disk, Install copies the packed output and writes the settings, and
    // Initialize starts from those installed files.
    void SetUp() override {
        ContentTest::SetUp();
        AddSource("Assets/Texts/a.txt", "alpha");
        AddSource("Assets/Texts/b.txt", "beta");
        AddSource("Assets/Texts/c.txt", "gamma");
        // The sheet is 8 by 4, so the two 4 by 4 sprites declared below cover it side by side.
        AddSource("Assets/UI/icons.png", PngBytes(8, 4, {10, 20, 30, 255}));
        AddSource("Assets/Prefabs/Hero.json", kHero);
        // The sprites are listed right before left, while the loading test expects left first, so
        // that order cannot come from this list. "right" sets its own pivot and "left" its own
        // pixelsPerUnit.
        Pack(R"({"version": 1, "groups": [
                   {"name": "texts", "sync": false, "labels": ["all"]},
                   {"name": "ui", "sync": false}],
                 "entries": [
                   {"path": "Assets/Texts/a.txt", "group": "texts", "address": "a", "labels": ["A"]},
                   {"path": "Assets/Texts/b.txt", "group": "texts", "address": "b", "labels": ["A", "B"]},
                   {"path": "Assets/Texts/c.txt", "group": "texts", "address": "c", "labels": ["B"]},
                   {"path": "Assets/UI/icons.png", "group": "ui", "address": "icons", "sprites": [
                      {"name": "right", "rect": [4, 0, 4, 4], "pivot": [0, 0]},
                      {"name": "left", "rect": [0, 0, 4, 4], "pixelsPerUnit": 4}]},
                   {"path": "Assets/Prefabs/Hero.json", "group": "ui", "address": "hero", "type": "template"}]})");
        Install();
        Initialize();
    }

    // Starts the load, pumps the system until it is done and returns the result. A single asset
    // comes back as a pointer, while AssetArray and vector requests come back as the collection
    // itself. A failure is reported with EXPECT because ASSERT needs a function that returns void,
    // so callers check the pointer or the size before using it.
    template <class T>
    typename LoadResultOf<T>::type Load(const std::string& key) {
        auto h = ContentSystem::LoadAssetAsync<T>(key);
        Pump(h);
        EXPECT_EQ(h.Status(), OperationStatus::Succeeded) << key << ": " << h.ErrorText();
        return h.Result();
    }
};

// The address "icons" is loaded as a texture, as two kinds of sprite list and as a single sprite:
// the requested type decides what one address yields.
TEST_F(ContentSystemTest, LoadsEveryKindOfAssetFromBundles) {
    auto a = Load<TextAsset>("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bytes, "alpha");
    EXPECT_EQ(a->name, "a");

    auto texture = Load<Engine::Texture2D>("icons");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 8);
    // In an 8 by 4 picture (7, 3) is the last pixel on both axes, so this read also shows that the
    // full size was decoded.
    EXPECT_EQ(texture->GetPixel32(7, 3), (Engine::Color32{10, 20, 30, 255}));

    // Sub-assets in the bundle's order (entries sorted by name): left before right.
    auto sprites = Load<AssetArray<Engine::Sprite>>("icons");
    // The size is asserted because the lines below index the items directly.
    ASSERT_EQ(sprites.items.size(), 2u);
    EXPECT_EQ(sprites.items[0]->name(), "left");
    EXPECT_EQ(sprites.items[0]->pixelsPerUnit(), 4.0f);
    EXPECT_EQ(sprites.items[1]->name(), "right");
    EXPECT_EQ(sprites.items[1]->rect(), (Engine::Rect{4, 0, 4, 4}));
    // Both sprites are cut from one picture and must report the same texture.
    EXPECT_EQ(sprites.items[0]->texture(), sprites.items[1]->texture());
    auto list = Load<std::vector<std::shared_ptr<Engine::Sprite>>>("icons");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->name(), "right");
    // One sprite asked of an address that holds several gives the first in bundle order, which is
    // left.
    EXPECT_EQ(Load<Engine::Sprite>("icons")->name(), "left");

    auto templ = Load<Engine::Template>("hero");
    ASSERT_TRUE(templ);
    EXPECT_EQ(templ->root().name(), "Hero");

    auto missing = ContentSystem::LoadAssetAsync<TextAsset>("no/such/key");
    // No Pump is needed: with no location to load from, the operation fails inside the call.
    ASSERT_TRUE(missing.IsDone());
    EXPECT_EQ(missing.Status(), OperationStatus::Failed);
    // The handle keeps the failure as an exception pointer, so it has to be rethrown for its type
    // to be checked.
    EXPECT_THROW(std::rethrow_exception(missing.OperationException()), InvalidKeyException);
    // A text address asked for as a picture finds nothing either.
    EXPECT_EQ(ContentSystem::LoadAssetAsync<Engine::Texture2D>("a").Status(),
              OperationStatus::Failed);
}

// Covers instances under a parent, at a given position, and with a parent that is destroyed while
// the load is pending.
TEST_F(ContentSystemTest, InstantiatesTemplatesAndReleasesInstances) {
    Engine::SceneObject& parent = Engine::SceneObject::Create("Parent");
    parent.node().SetLocalPosition({10, 0, 0});
    struct Case {
        bool worldSpace;
        Engine::Vector3 expectedWorld;
    };
    // The parent stands at x = 10 and the template at x = 1. Without worldSpace the template's
    // position counts as local, giving 10 + 1 = 11; with it the position counts as a world
    // position and x stays 1.
    for (const Case& c : {Case{false, {11, 2, 3}}, Case{true, {1, 2, 3}}}) {
        auto h = ContentSystem::InstantiateAsync("hero", &parent.node(), c.worldSpace);
        Pump(h);
        ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
        Engine::SceneObject* hero = h.Result().Get();
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->node().parent(), &parent.node());
        EXPECT_EQ(hero->node().childCount(), 1);
        const Engine::Vector3 p = hero->node().position();
        // The parent is offset along x alone, so y and z are the same in both cases and x tells
        // them apart.
        EXPECT_NEAR(p.x, c.expectedWorld.x, 1e-4);
        // The object itself is enough to find the operation that made it, and releasing it
        // invalidates the handle as well.
        EXPECT_TRUE(ContentSystem::ReleaseInstance(hero));
        EXPECT_FALSE(h.IsValid());
        // The destroyed instance leaves its parent at the end of the frame. Without this call the
        // child count would still include it, here and in the next case.
        Engine::World::RunEndOfFrame();
        EXPECT_EQ(parent.node().childCount(), 0);
    }
    // The position passed in replaces the template's own (1, 2, 3), so z is expected to be 7 and
    // not 3 or 10.
    auto placed = ContentSystem::InstantiateAsync("hero", Engine::Vector3{5, 6, 7},
                                                  Engine::Quaternion{1, 0, 0, 0});
    Pump(placed);
    EXPECT_NEAR(placed.Result()->node().position().z, 7.0f, 1e-4);
    // Only tracked instances can be released this way.
    EXPECT_FALSE(ContentSystem::ReleaseInstance(&parent));
    EXPECT_TRUE(ContentSystem::ReleaseInstance(placed));

    // An instance whose parent went away before the template loaded fails instead.
    Engine::SceneObject& doomed = Engine::SceneObject::Create("Doomed");
    auto orphan = ContentSystem::InstantiateAsync("hero", &doomed.node());
    // DestroyImmediate does not wait for the end of the frame, so the parent is already gone when
    // Pump makes its first update and the template arrives.
    Engine::Object::DestroyImmediate(&doomed);
    Pump(orphan);
    EXPECT_EQ(orphan.Status(), OperationStatus::Failed);
    EXPECT_NE(orphan.ErrorText().find("parent"), std::string::npos);
}

TEST_F(ContentSystemTest, MergeModesCombineTheKeysLocations) {
    struct Case {
        MergeMode mode;
        std::vector<std::string> keys;
        std::vector<std::string> expected;
    };
    // A stands for {a, b} and B for {b, c}. UseFirst takes the first key that has locations, so
    // "nothing" is skipped in favour of B. Union lists b once although both labels carry it. The
    // three-key intersection narrows {a, b, c} to {b, c} and then to {c}, which is gamma.
    const std::vector<Case> cases = {
        {MergeMode::UseFirst, {"A", "B"}, {"alpha", "beta"}},
        {MergeMode::UseFirst, {"nothing", "B"}, {"beta", "gamma"}},
        {MergeMode::Union, {"A", "B"}, {"alpha", "beta", "gamma"}},
        {MergeMode::Intersection, {"A", "B"}, {"beta"}},
        {MergeMode::Intersection, {"all", "B", "c"}, {"gamma"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        auto h = ContentSystem::LoadAssetsAsync<TextAsset>(
            c.keys, [&](std::shared_ptr<TextAsset> t) { seen.push_back(t->bytes); }, c.mode);
        Pump(h);
        ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
        std::vector<std::string> texts;
        for (const auto& t : h.Result())
            texts.push_back(t->bytes);
        // The results are compared unsorted, so their order is part of the check. The callback's
        // texts are sorted first, which leaves their order of arrival open.
        EXPECT_EQ(texts, c.expected) << "mode " << static_cast<int>(c.mode);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.expected);  // the per-asset callback saw each once
        // Gives the references back so that the next mode does not find these texts still held.
        h.Release();
    }
    // A gives {a, b} and c gives {c}, so nothing is left in common. The status is read without
    // pumping, because an empty match fails inside the call.
    EXPECT_EQ(
        ContentSystem::LoadAssetsAsync<TextAsset>({"A", "c"}, {}, MergeMode::Intersection).Status(),
        OperationStatus::Failed);
}

// Follows one shared operation from two requests, through completion and its callbacks, to the
// release of the last reference.
TEST_F(ContentSystemTest, HandlesShareLoadsCountReferencesAndCallBackOnTheMainThread) {
    auto first = ContentSystem::LoadAssetAsync<TextAsset>("a");
    auto second = ContentSystem::LoadAssetAsync<TextAsset>("a");
    // Equal handles mean one operation: the second request joins the load in progress and adds a
    // reference to it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.ReferenceCount(), 2);
    int called = 0;
    first.Completed([&](Handle<std::shared_ptr<TextAsset>> h) {
        ++called;
        EXPECT_EQ(h.Result()->bytes, "alpha");
    });
    EXPECT_FALSE(first.IsDone());  // the standard providers finish in a later update
    EXPECT_EQ(called, 0);
    Pump(first);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(first.PercentComplete(), 1.0f);
    // A callback added after completion runs at once.
    first.Completed([&](Handle<std::shared_ptr<TextAsset>>) { ++called; });
    EXPECT_EQ(called, 2);

    const std::size_t shared = ContentSystem::Manager().SharedOperationCount();
    EXPECT_EQ(shared, 2u);  // the asset and its bundle
    // Releasing by asset finds the operation that produced it and gives back one of the two
    // references, so the handle stays valid until second is released.
    EXPECT_TRUE(ContentSystem::Release(first.Result()));
    EXPECT_TRUE(first.IsValid());
    second.Release();
    EXPECT_FALSE(first.IsValid());
    // Dropping the asset's last reference also drops its hold on the bundle, which takes the count
    // from 2 to 0.
    EXPECT_EQ(ContentSystem::Manager().SharedOperationCount(), 0u);
    // A released handle throws when its status is read, so callers must test IsValid first.
    EXPECT_THROW(first.Status(), ContentError);
    // The address of a local int belongs to no loaded asset, so the call refuses it by returning
    // false.
    EXPECT_FALSE(ContentSystem::ReleaseAsset(&called));

    // WaitForCompletion drives the system itself.
    auto waited = ContentSystem::LoadAssetAsync<TextAsset>("c");
    EXPECT_EQ(waited.WaitForCompletion()->bytes, "gamma");
}

TEST_F(ContentSystemTest, TheInternalIdTransformRunsBeforeEveryProviderLoad) {
    // Move the text bundle elsewhere: only the transform can find it.
    LocationList located;
    ASSERT_TRUE(ContentSystem::Locate("a", ResourceType::Any(), located));
    // An asset's location depends on its bundle. For a local bundle the internal id is a file
    // path, which is why it can be renamed directly.
    const std::string bundlePath = located.front()->Dependencies().front()->InternalId();
    const std::string moved = TempDir() + "/moved.bundle";
    std::filesystem::rename(bundlePath, moved);
    std::vector<std::string> seen;
    // The lambda refers to locals of this test, so it must not be called once they are gone; it is
    // cleared further down.
    ContentSystem::SetInternalIdTransformFunc([&](const ResourceLocation& l) {
        seen.push_back(l.InternalId());
        return l.InternalId() == bundlePath ? moved : l.InternalId();
    });
    auto h = ContentSystem::LoadAssetAsync<TextAsset>("a");
    Pump(h);
    ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
    EXPECT_EQ(h.Result()->bytes, "alpha");
    EXPECT_NE(std::find(seen.begin(), seen.end(), bundlePath), seen.end());
    // The asset inside the bundle is a provider load of its own, so its id passes through the
    // transform as well as the bundle's path.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Assets/Texts/a.txt"), seen.end());

    // Without the transform the bundle is not found.
    h.Release();
    ContentSystem::SetInternalIdTransformFunc(nullptr);
    auto again = ContentSystem::LoadAssetAsync<TextAsset>("b");
    Pump(again);
    EXPECT_EQ(again.Status(), OperationStatus::Failed);
    EXPECT_NE(again.ErrorText().find(bundlePath), std::string::npos) << again.ErrorText();
}

// Adds no SetUp, so nothing is installed or initialised beforehand and each test prepares its own
// app folder.
class TwoCatalogsTest : public ContentTest {};

TEST_F(TwoCatalogsTest, TheFirstLocatorThatKnowsAKeyWins) {
    AddSource("Assets/Shared/config.txt", "from the first");
    Pack(R"({"version": 1, "locatorId": "First", "groups": [{"name": "first", "sync": false}],
             "entries": [{"path": "Assets/Shared/config.txt", "group": "first", "address": "config"}]})",
         TempDir() + "/one");
    // Overwrites the source after the first pack has read it, so the same address carries
    // different text in the two outputs.
    AddSource("Assets/Shared/config.txt", "from the second");
    AddSource("Assets/Shared/extra.txt", "only in the second");
    Pack(R"({"version": 1, "locatorId": "Second", "groups": [{"name": "second", "sync": false}],
             "entries": [{"path": "Assets/Shared/config.txt", "group": "second", "address": "config"},
                         {"path": "Assets/Shared/extra.txt", "group": "second", "address": "extra"}]})",
         TempDir() + "/two");
    // Both packs name their catalog catalog.json. The second is installed first and its catalog
    // renamed, so that installing the first does not overwrite it.
    Install("", TempDir() + "/two");
    std::filesystem::rename(Engine::Application::appPath() + "/content/catalog.json",
                            Engine::Application::appPath() + "/content/second.json");
    // Each Install rewrites the settings, so the list of catalogs must be passed to the last one.
    // Its order is the order in which the locators are asked.
    Install(R"(, "catalogs": ["catalog.json", "second.json"])", TempDir() + "/one");
    Initialize();

    const auto locators = ContentSystem::ResourceLocators();
    ASSERT_EQ(locators.size(), 2u);
    EXPECT_EQ(locators[0]->LocatorId(), "First");
    // Both catalogs know "config", so the first answers. "extra" is unknown to the first and falls
    // through to the second.
    for (const auto& [key, expected] : std::vector<std::pair<std::string, std::string>>{
             {"config", "from the first"}, {"extra", "only in the second"}}) {
        auto h = ContentSystem::LoadAssetAsync<TextAsset>(key);
        Pump(h);
        ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
        EXPECT_EQ(h.Result()->bytes, expected);
    }
}

TEST_F(TwoCatalogsTest, AMissingOrBrokenBuiltInCatalogFailsInitialisation) {
    // Writes the settings without copying any content, which leaves the catalog file missing.
    WriteSettings();
    auto init = ContentSystem::Initialize();
    EXPECT_EQ(init.Status(), OperationStatus::Failed);
    EXPECT_NE(init.ErrorText().find("catalog.json"), std::string::npos);
    // Clears the failed attempt so that the next Initialize reads the catalog written below.
    Engine::Content::ContentSystem::Reset();
    // The catalog has the expected format and empty lists, so what gets it refused is the locator
    // id, which contains a path step.
    Engine::Files::WriteAll(
        Engine::Application::appPath() + "/content/catalog.json",
        R"({"format": "nexil-catalog", "version": 1, "locatorId": "../x", "bundles": [], "assets": []})");
    init = ContentSystem::Initialize();
    EXPECT_EQ(init.Status(), OperationStatus::Failed);
    EXPECT_NE(init.ErrorText().find("safe name"), std::string::npos) << init.ErrorText();
}

}  // namespace
}  // namespace Nexil::Testing
