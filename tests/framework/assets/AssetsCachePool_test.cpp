// The asset cache: replace rules, destroyed scene objects, typed lookups, and the same rules
// for objects that scripts hand over.
#include <gtest/gtest.h>

#include "engine/lua/Lua.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SceneObject.h"
#include "framework/assets/AssetsCachePool.h"
#include "framework/assets/lua_assets.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using Engine::SceneObject;
using Engine::Texture2D;

// The pool is one shared instance, so entries outlive a single test object. The exact key lists
// and counts below hold only if the pool is empty when a test starts.
class AssetsCachePoolTest : public EngineFixture {
  protected:
    AssetsCachePool& pool = AssetsCachePool::Instance();

    // Uses shared_ptr's aliasing constructor: the result shares the count of the object's existing
    // owner but points at it as a SceneObject. Building a shared_ptr from the bare address would
    // start a second count and destroy the object twice.
    static std::shared_ptr<SceneObject> Owned(SceneObject& o) {
        return std::shared_ptr<SceneObject>(o.weak_from_this().lock(), &o);
    }
};

TEST_F(AssetsCachePoolTest, EntriesAreReplacedOnlyWhenAsked) {
    auto first = std::make_shared<Texture2D>(2, 2);
    auto second = std::make_shared<Texture2D>(4, 4);
    EXPECT_TRUE(pool.cacheAsset("tex", first));
    // With false as the last argument an occupied key is refused and keeps its first texture;
    // without it, replacing is the default.
    EXPECT_FALSE(pool.cacheAsset("tex", second, false));
    EXPECT_EQ(pool.getCachedAsset<Texture2D>("tex"), first);
    EXPECT_TRUE(pool.cacheAsset("tex", second));
    EXPECT_EQ(pool.getCachedAsset<Texture2D>("tex"), second);

    // A null asset is refused outright and leaves no key behind.
    EXPECT_FALSE(pool.cacheAsset("none", std::shared_ptr<Texture2D>()));
    EXPECT_FALSE(pool.isAssetCached("none"));
    // The wrong type is a null answer, not an error.
    EXPECT_EQ(pool.getCachedAsset<Engine::Sprite>("tex"), nullptr);
    EXPECT_EQ(pool.getCachedAsset<Texture2D>("missing"), nullptr);

    EXPECT_TRUE(pool.cacheAsset("other", first));
    auto keys = pool.getCachedAssetsKey();
    // The key order is not part of the contract, so the list is sorted before the exact
    // comparison.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"other", "tex"}));
    EXPECT_TRUE(pool.releaseCachedAsset("tex"));
    EXPECT_FALSE(pool.releaseCachedAsset("tex"));
    // Forgetting never releases: the asset lives on with its other holders.
    EXPECT_EQ(second.use_count(), 1);
    pool.clearAll();
    EXPECT_TRUE(pool.getCachedAssetsKey().empty());
}

TEST_F(AssetsCachePoolTest, ADestroyedSceneObjectStaysListedButIsNoLongerReturned) {
    SceneObject& hero = SceneObject::Create("Hero");
    SceneObject& ghost = SceneObject::Create("Ghost");
    Engine::Object::DestroyImmediate(&ghost);
    // An object that is already dead is refused, unlike one that dies while cached, which keeps
    // its key.
    EXPECT_FALSE(pool.cacheVelmorObject("ghost", CachedObject::Of(&ghost)));
    EXPECT_FALSE(pool.isAssetCached("ghost"));

    EXPECT_TRUE(pool.cacheVelmorObject("hero", CachedObject::Of(&hero)));
    EXPECT_EQ(pool.getCachedAsset<SceneObject>("hero").get(), &hero);
    EXPECT_EQ(pool.getCachedAsset<Engine::Object>("hero").get(), &hero);  // a base type too
    Engine::Object::DestroyImmediate(&hero);
    EXPECT_TRUE(pool.isAssetCached("hero"));
    EXPECT_EQ(pool.getCachedAsset<SceneObject>("hero"), nullptr);
    EXPECT_FALSE(pool.getCachedVelmorObject("hero").IsAlive());
    EXPECT_TRUE(pool.releaseCachedAsset("hero"));
}

TEST_F(AssetsCachePoolTest, ScriptsCacheTheirObjectsUnderTheSameRules) {
    namespace Lua = Engine::Lua;
    RegisterLuaAssets();
    SceneObject& hero = SceneObject::Create("Hero");
    auto texture = std::make_shared<Texture2D>(8, 1);
    pool.cacheAsset("fromHost", texture);

    Lua::Vm vm;
    vm.SetGlobal("hero", Owned(hero));
    vm.SetGlobal("tex", texture);
    // The rawequal checks demand the very Lua object that was stored, not a new wrapper that
    // merely compares equal. The entry "fromHost" was cached from C++, and its width of 8 comes
    // from the 8 by 1 texture above.
    vm.DoString(R"(
        pool = Nexil.AssetsCachePool.Instance
        assert(pool:cacheVelmorObject("hero", hero))
        assert(pool:cacheAsset("tex", tex))
        assert(not pool:cacheAsset("tex", hero, false))
        assert(not pool:cacheVelmorObject("nil", nil))
        assert(rawequal(pool:getCachedVelmorObject("tex"), tex))
        assert(rawequal(pool:getCachedVelmorObject("hero"), hero))
        assert(pool:getCachedVelmorObject("fromHost").width == 8)
        assert(pool:getCachedVelmorObject("missing") == nil)
    )");
    EXPECT_EQ(pool.getCachedAsset<Texture2D>("tex"), texture);
    EXPECT_EQ(pool.getCachedAsset<SceneObject>("hero").get(), &hero);

    Engine::Object::DestroyImmediate(&hero);
    // Three keys remain: "fromHost", "tex" and the dead "hero", which is still listed though its
    // lookup now gives nil. The refused "nil" and "again" add nothing.
    const auto r = vm.DoString(R"(
        return pool:isAssetCached("hero"), pool:getCachedVelmorObject("hero") == nil,
               pool:cacheVelmorObject("again", hero), #pool:getCachedAssetsKey()
    )");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    EXPECT_FALSE(r[2].AsBool());
    EXPECT_EQ(r[3].AsInteger(), 3);
}

}  // namespace
}  // namespace Nexil::Testing
