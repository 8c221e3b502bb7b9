// The asset facade on hand-made catalogs: lookups across two catalogs, freshness against the
// download cache, and download plans (priorities, exclusions, duplicates, exact totals).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/content/ContentSystem.h"
#include "engine/lua/Lua.h"
#include "framework/assets/AddressableHelper.h"
#include "framework/assets/lua_assets.h"
#include "tests/framework/assets/AssetsKit.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using Engine::LogType;
using H = AddressableHelper;

// Builds small catalogs by hand, installs them and asks the asset helper about them from C++ and
// from Lua. Bundles have a size and a place in or outside the download cache, and assets tie keys
// to bundles. From these the helper works out whether an address is fresh and which bundles are
// left to download, in which order and with what total. Catalogs have to be installed before the
// queries, and the Lua bindings are registered before the Vm is created.
class AddressableHelperTest : public EngineFixture {
  protected:
    // Reduces a plan to its bundle names in plan order, so that it can be compared as a whole.
    static std::vector<std::string> Keys(const std::vector<ResourceDownloadInfo>& list) {
        std::vector<std::string> out;
        for (const auto& i : list)
            out.push_back(i.location->PrimaryKey());
        return out;
    }
};

TEST_F(AddressableHelperTest, LookupsGoThroughTheFirstCatalogThatKnowsTheKey) {
    CatalogBuilder a("CatalogA"), b("CatalogB");
    a.Asset("Assets/LuaSrc/ui/Login.lua", {"ui/Login.lua", "guid-login"});
    a.Asset("Assets/A/shared.txt", {"shared"});
    b.Asset("Assets/B/shared.txt", {"shared"});
    b.Asset("Assets/B/only.txt", {"onlyB"});
    // The order of installation decides: both catalogs know "shared", and the path from the first
    // one is returned.
    InstallCatalogs({a, b});

    EXPECT_EQ(H::GetAssetPathByAddress("shared"), "Assets/A/shared.txt");
    EXPECT_EQ(H::GetAssetPathByAddress("onlyB"), "Assets/B/only.txt");
    EXPECT_EQ(H::GetAssetPathByAddress("nothing"), std::nullopt);
    EXPECT_TRUE(H::KeyExsit("onlyB"));
    EXPECT_FALSE(H::KeyExsit("nothing"));
    EXPECT_TRUE(H::IsInBundleMode());
    // Both assets exist but neither has any bundle to depend on.
    EXPECT_FALSE(H::IsADependOnB("guid-login", "shared"));

    // Created after the lookups above, so it records only what the two GetLuaLocation calls log.
    LogRecorder log;
    // The guid is found like an ordinary key, as it was listed among the asset's keys. A hit logs
    // nothing, a miss logs an error with the guid.
    EXPECT_EQ(H::GetLuaLocation(AssetReferenceLua("guid-login")), "Assets/LuaSrc/ui/Login.lua");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(H::GetLuaLocation(AssetReferenceLua("guid-missing")), "");
    EXPECT_TRUE(log.Has("can't find lua file, guid:guid-missing", LogType::Error))
        << log.lines.size();
}

TEST_F(AddressableHelperTest, AnAddressIsFreshWhenNoDependencyHasBytesLeft) {
    CatalogBuilder c("Main");
    // With false as the last argument the bundle needs no download: it is never put in the cache,
    // yet "local" counts as fresh.
    const int local = c.Bundle("builtin", 100, false);
    const int cached = c.Bundle("cached", 64);
    const int missing = c.Bundle("missing", 64);
    c.Asset("Assets/plain.txt", {"plain"});
    c.Asset("Assets/local.txt", {"local"}, {local});
    c.Asset("Assets/cached.txt", {"cached-asset"}, {cached, local});
    // One of the two bundles is cached, the other is not, and a single missing one is enough to
    // make the address stale.
    c.Asset("Assets/stale.txt", {"stale"}, {cached, missing});
    InstallCatalogs({c});
    CacheBundle("cached", 64);

    // An asset without bundles has nothing left to fetch and is fresh. An unknown address is not,
    // as it must exist as well.
    const std::map<std::string, bool> cases = {{"plain", true},
                                               {"local", true},
                                               {"cached-asset", true},
                                               {"stale", false},
                                               {"nothing", false}};
    for (const auto& [address, fresh] : cases)
        EXPECT_EQ(H::IsAddressExistAndFresh(address), fresh) << address;
}

TEST_F(AddressableHelperTest, ThePlanOrdersBundlesByTheSmallestIntegerKeyDependingOnThem) {
    CatalogBuilder c("Main");
    const int low = c.Bundle("low", 10);        // keys "3" and "1": priority 1
    const int two = c.Bundle("two", 5);         // "2": between the two keys of "low"
    const int seven = c.Bundle("seven", 20);    // " 7 "
    const int negative = c.Bundle("neg", 30);   // "-2"
    const int plain = c.Bundle("plain", 40);    // no key at all
    const int notInt = c.Bundle("notint", 50);  // "7a" and "1.5" are no priorities
    c.Asset("Assets/a.txt", {"a", "3"}, {low});
    c.Asset("Assets/b.txt", {"b", "1"}, {low});
    c.Asset("Assets/c.txt", {"c", " 7 "}, {seven});
    c.Asset("Assets/t.txt", {"t", "2"}, {two});
    c.Asset("Assets/d.txt", {"d", "-2"}, {negative});
    c.Asset("Assets/e.txt", {"e"}, {plain});
    c.Asset("Assets/f.txt", {"f", "7a"}, {notInt});
    c.Asset("Assets/g.txt", {"g", "1.5"}, {notInt});
    InstallCatalogs({c});

    // Starts at a value that no plan can produce, so a total that was never written would be
    // noticed.
    std::int64_t total = -1;
    const auto list = H::GetDownloadList(total);
    // 10 + 5 + 20 + 30 + 40 + 50 = 155. "low" counts once although two assets need it.
    EXPECT_EQ(total, 155);
    // Must hold before the iterator steps of 2 below.
    ASSERT_EQ(list.size(), 6u);
    // The two bundles without a priority come first, in no defined order.
    const std::vector<std::string> keys = Keys(list);
    // Compared as a set, since the order of these two may change.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.begin() + 2),
              (std::set<std::string>{"plain", "notint"}));
    // Larger priorities come first: 7, 2, 1, -2. "low" has the keys 3 and 1 and takes the smaller.
    // Had it taken 3, it would stand before "two".
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 2, keys.end()),
              (std::vector<std::string>{"seven", "two", "low", "neg"}));
}

TEST_F(AddressableHelperTest, ThePlanLeavesOutWhatNeedsNoDownloadAndCountsEachBundleOnce) {
    CatalogBuilder a("CatalogA"), b("CatalogB");
    const int shared = a.Bundle("shared", 1000);
    // Neither cached nor built in, yet this bundle must be missing from the plan. Its 5000 bytes
    // would be obvious in the total.
    const int framework = a.Bundle("luascripts_assets_framework_main", 5000);
    const int cached = a.Bundle("cached", 7);
    const int builtIn = a.Bundle("builtin", 9, false);
    // Three assets of this catalog need "shared", but it adds its 1000 bytes only once.
    a.Asset("Assets/1.txt", {"one", "2"}, {shared, framework});
    a.Asset("Assets/2.txt", {"two", "5"}, {shared, cached});
    a.Asset("Assets/3.txt", {"three"}, {shared, builtIn});
    // The same bundle in a second catalog is another location: listed again.
    b.Asset("Assets/4.txt", {"four"}, {b.Bundle("shared", 1000)});
    InstallCatalogs({a, b});
    CacheBundle("cached", 7);

    std::int64_t total = 0;
    const auto list = H::GetDownloadList(total);
    ASSERT_EQ(list.size(), 2u);
    // 1000 from each of the two catalogs. The framework, cached and built-in bundles add nothing.
    EXPECT_EQ(total, 2000);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"shared", "shared"}));
    // The names are equal, so the locations are compared to show that these are two entries and
    // not one listed twice.
    EXPECT_NE(list[0].location, list[1].location);
    EXPECT_EQ(list[0].size, 1000);
}

TEST_F(AddressableHelperTest, ThePlanReportsTheExactTotalAbove4GiBToCppAndLua) {
    CatalogBuilder c("Main");
    // The sum of 5,500,000,000 lies above 2^32 = 4,294,967,296. Held in 32 bits it would wrap to
    // 1,205,032,704.
    c.Asset("Assets/big.txt", {"big", "1"},
            {c.Bundle("movie", 3'000'000'000), c.Bundle("music", 2'500'000'000)});
    InstallCatalogs({c});

    std::int64_t total = 0;
    const auto list = H::GetDownloadList(total);
    EXPECT_EQ(total, 5'500'000'000);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].size + list[1].size, 5'500'000'000);

    RegisterLuaAssets();
    Engine::Lua::Vm vm;
    // In Lua the total comes back as a second result instead of through a reference. math.type
    // tells an integer from a float, which the value alone would not show.
    const auto results = vm.DoString(R"(
        local list, size = Nexil.AddressableHelper.GetDownloadList()
        local sum = 0
        for _, info in ipairs(list) do sum = sum + info.size end
        return #list, size, math.type(size), sum, list[1].location.PrimaryKey
    )");
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].AsInteger(), 2);
    EXPECT_EQ(results[1].AsInteger(), 5'500'000'000);
    EXPECT_EQ(results[2].AsString(), "integer");
    EXPECT_EQ(results[3].AsInteger(), 5'500'000'000);
    // Both bundles belong to the same asset and so share its priority, which leaves their order
    // open.
    EXPECT_TRUE(results[4].AsString() == "movie" || results[4].AsString() == "music");
}

TEST_F(AddressableHelperTest, WithoutCatalogsThePlanIsEmpty) {
    // Starts at 99 to show that an empty plan sets the total to 0 and does not leave it alone.
    std::int64_t total = 99;
    EXPECT_TRUE(H::GetDownloadList(total).empty());
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(H::KeyExsit("anything"));
}

TEST_F(AddressableHelperTest, ScriptsSeeTheQueriesWithTheirNamesAndNils) {
    CatalogBuilder c("Main");
    c.Asset("Assets/LuaSrc/battle/Unit.lua", {"battle/Unit.lua", "guid-unit"});
    InstallCatalogs({c});
    RegisterLuaAssets();
    Engine::Lua::Vm vm;
    // A missing path, std::nullopt in C++, reaches the script as nil. The reference is made from
    // the guid, hands it back as RuntimeKey, and resolves to the asset's path. The asset has no
    // bundles, so it is fresh without any cache entry.
    const auto r = vm.DoString(R"(
        local H = Nexil.AddressableHelper
        local ref = Nexil.AssetReferenceLua("guid-unit")
        return H.KeyExsit("battle/Unit.lua"), H.GetAssetPathByAddress("nope") == nil,
               H.GetLuaLocation(ref), ref.RuntimeKey, ref:ValidateAsset("Assets/x.lua"),
               H.IsAddressExistAndFresh("battle/Unit.lua"), Nexil.SyncAssets.Ready
    )");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    EXPECT_EQ(r[2].AsString(), "Assets/LuaSrc/battle/Unit.lua");
    EXPECT_EQ(r[3].AsString(), "guid-unit");
    EXPECT_FALSE(r[4].AsBool());
    EXPECT_TRUE(r[5].AsBool());
    EXPECT_FALSE(r[6].AsBool());
}

}  // namespace
}  // namespace Nexil::Testing
