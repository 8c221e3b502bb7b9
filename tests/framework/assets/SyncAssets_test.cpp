// Synchronous loading on real bundles: every failure text, the sync providers completing
// inside the call, and remote bundles with and without forceLoadAssetsSync.
#include <gtest/gtest.h>

#include "engine/content/BundledAssetProvider.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/render/Sprite.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "framework/assets/SyncAssets.h"
#include "framework/assets/SyncBundledAssetProvider.h"
#include "framework/lua/LuaCrypto.h"
#include "tests/engine/content/ContentKit.h"

namespace Nexil::Testing {
namespace {

using namespace Engine::Content;
using Engine::TextAsset;

// Packs a handful of sources into bundles and drives SyncAssets against them, comparing the
// results and the exact failure texts. The fixture adds the sources, packs them by a manifest of
// four groups, installs the result, registers the sync providers and then initializes the content
// system. SyncAssets still refuses to load until InitDone is called, so a test that loads through
// it calls that first. The group flags decide the outcome: plain groups finish inside the call,
// "sync": false and "local": false do not. Failures arrive as SyncAssetsError and are turned into
// strings, so a test can compare them like any other value.
constexpr const char* kScript = "local t = {}\nprint('\xe4\xbd\xa0\xe5\xa5\xbd')\nreturn t\n";

class SyncAssetsTest : public ContentTest {
  protected:
    void SetUp() override {
        ContentTest::SetUp();
        AddSource("Assets/LuaSrc/framework/main.lua", kScript);
        // Four pixels wide and two high, so the manifest can cut it into two 2x2 sprites: "a" from
        // x = 0 and "b" from x = 2.
        AddSource("Assets/UI/icons.png", PngBytes(4, 2, {1, 2, 3, 255}));
        AddSource("Assets/Prefabs/Hero.json", R"({"objects": [{"id": 1, "name": "Hero"}]})");
        AddSource("Assets/Prefabs/Slow.json", R"({"objects": [{"id": 1, "name": "Slow"}]})");
        AddSource("Assets/Remote/note.txt", "from far away");
        // The script's folder entry has no address, yet its file is loaded as
        // "framework/main.lua", its path below Assets/LuaSrc. The sprites are listed with "b"
        // first while the loading test expects "a" first, so the order of a result does not follow
        // this list.
        Pack(R"({"version": 1, "groups": [
                   {"name": "luascripts_assets_framework"},
                   {"name": "ui"},
                   {"name": "async", "sync": false},
                   {"name": "remote", "local": false}],
                 "entries": [
                   {"path": "Assets/LuaSrc", "group": "luascripts_assets_framework"},
                   {"path": "Assets/UI/icons.png", "group": "ui", "address": "icons", "sprites": [
                      {"name": "b", "rect": [2, 0, 2, 2]}, {"name": "a", "rect": [0, 0, 2, 2]}]},
                   {"path": "Assets/Prefabs/Hero.json", "group": "ui", "address": "hero", "type": "template"},
                   {"path": "Assets/Prefabs/Slow.json", "group": "async", "address": "slow", "type": "template"},
                   {"path": "Assets/Remote/note.txt", "group": "remote", "address": "remote/note"}]})");
        Install();
        // Comes before Initialize, and the restart in the remote test repeats the same order.
        SyncAssets::RegisterProviders();
        Initialize();
    }

    // Runs the call and hands back the text of its SyncAssetsError. Another exception type passes
    // through and fails the test. A call that wrongly succeeds yields a text that matches none of
    // the expected messages, so it shows up as an ordinary mismatch.
    template <class F>
    static std::string Message(F&& f) {
        try {
            f();
        } catch (const SyncAssetsError& e) {
            return e.what();
        }
        return "(no exception)";
    }
};

TEST_F(SyncAssetsTest, NothingLoadsBeforeInitDone) {
    EXPECT_FALSE(SyncAssets::Ready());
    // Both this script and "hero" below exist and load in the next test, so the refusal comes from
    // the missing InitDone and not from the lookup.
    EXPECT_EQ(Message([] { SyncAssets::LoadAsset<TextAsset>("framework/main.lua"); }),
              "Whoa there friend!  We haven't init'd yet!");
    EXPECT_EQ(Message([] { SyncAssets::Instantiate("hero", nullptr, false); }),
              "Whoa there friend!  We haven't init'd yet!");
    SyncAssets::InitDone();
    EXPECT_TRUE(SyncAssets::Ready());
}

TEST_F(SyncAssetsTest, LocalContentLoadsInsideTheCall) {
    SyncAssets::InitDone();
    auto script = SyncAssets::LoadAsset<TextAsset>("framework/main.lua");
    ASSERT_TRUE(script);
    // The bundle holds the script in encoded form behind a six-character header. Decode takes the
    // bytes with that header still on and must return the source exactly, its non-ASCII characters
    // included.
    EXPECT_EQ(script->bytes.substr(0, 6), "V0X001");
    EXPECT_EQ(LuaCrypto::Decode(script->bytes), kScript);
    // The script's content id and label find it too.
    LocationList byLabel;
    // An assertion rather than an expectation, because front() on an empty list is undefined.
    ASSERT_TRUE(ContentSystem::Locate("lua", ResourceType::Any(), byLabel));
    EXPECT_EQ(byLabel.front()->InternalId(), "Assets/LuaSrc/framework/main.lua");

    // Sub-assets in the bundle's order, as an array and as a list.
    auto sprites = SyncAssets::LoadAsset<AssetArray<Engine::Sprite>>("icons");
    // Stops the test here on a wrong count, before the items are indexed.
    ASSERT_EQ(sprites.items.size(), 2u);
    EXPECT_EQ(sprites.items[0]->name(), "a");
    EXPECT_EQ(sprites.items[1]->name(), "b");
    EXPECT_EQ(SyncAssets::LoadAsset<std::vector<std::shared_ptr<Engine::Sprite>>>("icons").size(),
              2u);
    // The same address gives another asset when another type is asked for: here the whole picture,
    // 4 wide, and not a sprite of width 2.
    EXPECT_EQ(SyncAssets::LoadAsset<Engine::Texture2D>("icons")->width(), 4);

    Engine::SceneObject* hero = SyncAssets::Instantiate("hero", nullptr, false);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->name(), "Hero(Clone)");
}

TEST_F(SyncAssetsTest, FailuresCarryTheirFixedTexts) {
    SyncAssets::InitDone();
    const std::string unknown = Message([] { SyncAssets::LoadAsset<TextAsset>("no/such.lua"); });
    // rfind with position 0 can match only at the start, so this is a prefix test. Whatever
    // follows the exception's name is left open, and the full text is printed on failure.
    EXPECT_EQ(unknown.rfind(
                  "Sync LoadAsset has null result no/such.lua Exception: InvalidKeyException", 0),
              0u)
        << unknown;
    const std::string noTemplate =
        Message([] { SyncAssets::Instantiate("nothing", nullptr, true); });
    EXPECT_EQ(noTemplate.rfind(
                  "Sync Instantiate has null result nothing Exception: InvalidKeyException", 0),
              0u)
        << noTemplate;

    // A template behind the asynchronous providers cannot finish inside the call; no object
    // appears later for the failed call either.
    const std::size_t objects = Engine::World::ObjectCount();
    // The count above is taken before this call, so an object left behind or created late by it
    // would raise the number compared below.
    EXPECT_EQ(Message([] { SyncAssets::Instantiate("slow", nullptr, false); }),
              "Sync Instantiate failed to finish! slow");
    // Twenty updates with pauses of 2 ms give the abandoned load at least 40 ms to complete and do
    // its late work.
    for (int i = 0; i < 20; ++i) {
        ContentSystem::Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Engine::World::ObjectCount(), objects);
    // forceLoadAssetsSync does not make Instantiate wait.
    SyncAssets::SetForceLoadAssetsSync(true);
    EXPECT_EQ(Message([] { SyncAssets::Instantiate("slow", nullptr, false); }),
              "Sync Instantiate failed to finish! slow");
}

TEST_F(SyncAssetsTest, ARemoteBundleNotYetCachedFailsOrWaitsAsAsked) {
    SyncAssets::InitDone();
    // The bundle is not local and has not been downloaded yet. With the force flag off, the call
    // reports this instead of waiting.
    EXPECT_EQ(Message([] { SyncAssets::LoadAsset<TextAsset>("remote/note"); }),
              "Sync LoadAsset failed to load in a sync way! remote/note");

    std::vector<std::string> warnings;
    Engine::Log::AddListener([&](const std::string& m, const std::string&, Engine::LogType t) {
        if (t == Engine::LogType::Warning)
            warnings.push_back(m);
    });
    // The setter itself logs the warning, so the listener has to be in place before this call.
    SyncAssets::SetForceLoadAssetsSync(true);
    EXPECT_TRUE(SyncAssets::forceLoadAssetsSync());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("****\nSyncAssets.forceLoadAssetsSync = True\n****"),
              std::string::npos)
        << warnings[0];
    auto note = SyncAssets::LoadAsset<TextAsset>("remote/note");  // waits for the download
    ASSERT_TRUE(note);
    EXPECT_EQ(note->bytes, "from far away");

    // Once the bundle is in the cache, a fresh start loads it inside the call.
    SyncAssets::SetForceLoadAssetsSync(false);
    // The force flag is off again, so the load below cannot succeed by waiting. Providers are
    // registered again after the reset, but InitDone is not repeated: readiness outlives a reset
    // of the content system, as does the downloaded bundle.
    ContentSystem::Reset();
    SyncAssets::RegisterProviders();
    Initialize();
    EXPECT_EQ(SyncAssets::LoadAsset<TextAsset>("remote/note")->bytes, "from far away");
}

TEST_F(SyncAssetsTest, TheAssetProviderNeedsALoadedBundle) {
    // A hand-made location that names the provider but lists no dependencies, so there is no
    // bundle for the provider to read from. It goes straight to ContentSystem, past SyncAssets and
    // its readiness check.
    auto orphan = std::make_shared<const ResourceLocation>("Assets/UI/nowhere.txt",
                                                           SyncBundledAssetProvider::kId, "nowhere",
                                                           ResourceType::Of(AssetKind::Text));
    auto h = ContentSystem::LoadAssetAsync(orphan, ResourceType::Of(AssetKind::Text));
    // Done without a single Update: the provider fails inside the call too, and the error is kept
    // in the handle instead of being thrown.
    ASSERT_TRUE(h.IsDone());
    EXPECT_EQ(h.Status(), OperationStatus::Failed);
    EXPECT_EQ(h.ErrorText(), "Unable to load dependent bundle from location Assets/UI/nowhere.txt");
}

}  // namespace
}  // namespace Nexil::Testing
