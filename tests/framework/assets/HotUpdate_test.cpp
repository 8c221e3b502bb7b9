// A whole content update driven from Lua the way an update screen does it, against the
// loopback content host: version 1 built into the app, version 2 on the host.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/content/ContentSystem.h"
#include "engine/core/Files.h"
#include "engine/lua/Lua.h"
#include "framework/assets/CatalogUrlEval.h"
#include "framework/assets/SyncAssets.h"
#include "framework/assets/lua_assets.h"
#include "tests/engine/content/ContentKit.h"
#include "tests/framework/assets/AssetsKit.h"

namespace Nexil::Testing {
namespace {

using Engine::Content::ContentSystem;

// The update screen: target version and host first, then check, update, plan, download and
// load, each step from the previous one's completion.
constexpr const char* kUpdateScreen = R"(
    local H, E = Nexil.AddressableHelper, Nexil.CatalogUrlEval
    state = {}
    E.DstResVersion = 2
    E.ResDownloadPath = host
    state.builtin, state.cache = E.Init()
    H.CheckForCatalogUpdates(false):Completed(function(check)
        state.updates = check.Result
        H.ReleaseAsset(check)
        H.UpdateCatalogs(state.updates, false):Completed(function(update)
            state.updateStatus, state.updated = update.Status, #update.Result
            H.ReleaseAsset(update)
            local list, size = H.GetDownloadList()
            state.size, state.keys = size, {}
            local locations = {}
            for i, info in ipairs(list) do
                locations[i] = info.location
                state.keys[i] = info.location.PrimaryKey
            end
            H.DownloadDependenciesAsync(locations, false):Completed(function(download)
                state.downloadStatus = download.Status
                H.ReleaseAsset(download)
                local _, left = H.GetDownloadList()
                state.left, state.fresh = left, H.IsAddressExistAndFresh("motd")
                H.LoadAssetAsync("motd"):Completed(function(load)
                    state.motd = load.Result.text
                    H.ReleaseAsset(load)
                    state.done = true
                end)
            end)
        end)
    end)
)";

// The screen after a restart. It neither checks for nor updates catalogs: Init is followed
// directly by the download plan, which has to come out empty from what is already on disk. The two
// loads are chained and done is set in the inner one, so the wait ends only after both. Note that
// state.motd holds the text of "extra" here, not of "motd".
constexpr const char* kRestartedScreen = R"(
    local H, E = Nexil.AddressableHelper, Nexil.CatalogUrlEval
    state = {}
    E.DstResVersion = 2
    E.ResDownloadPath = host
    state.builtin, state.cache = E.Init()
    local _, size = H.GetDownloadList()
    state.size = size
    H.LoadAssetAsync("extra"):Completed(function(load)
        state.motd = load.Result.text
        H.ReleaseAsset(load)
        -- The logo ships with the app: served from the built-in copy, never fetched.
        H.LoadAssetAsync("logo"):Completed(function(logo)
            state.logo = logo.Result.text
            H.ReleaseAsset(logo)
            state.done = true
        end)
    end)
)";

// Builds the two content versions and drives a Lua screen to its end. The order of steps in the
// test matters, because each PackVersion call writes the same source paths again.
class HotUpdateTest : public ContentTest {
  protected:
    // Between the versions the motd, extra and script texts change, while the logo stays the same
    // and is marked built-in. The extra text also moves from the news group to the extras group,
    // so version 2 needs two bundles where version 1 had one. The labels are numbers that serve as
    // download priority: extra has 2 and motd has 1.
    Pack::PackResult PackVersion(int version, const std::string& motd) {
        AddSource("Assets/Texts/motd.txt", motd);
        AddSource("Assets/Texts/extra.txt", fmt::format("extra {}", version));
        AddSource("Assets/LuaSrc/framework/main.lua", fmt::format("return {}", version));
        AddSource("Assets/UI/logo.txt", "the same logo in every version");
        return Pack(fmt::format(R"({{"version": {}, "groups": [
                {{"name": "news", "local": false}},
                {{"name": "extras", "local": false}},
                {{"name": "art", "local": false, "builtIn": true}},
                {{"name": "luascripts_assets_framework", "local": false}}],
              "entries": [
                {{"path": "Assets/Texts/motd.txt", "group": "news", "address": "motd", "labels": ["1"]}},
                {{"path": "Assets/Texts/extra.txt", "group": "{}", "address": "extra", "labels": ["2"]}},
                {{"path": "Assets/UI/logo.txt", "group": "art", "address": "logo", "labels": ["0"]}},
                {{"path": "Assets/LuaSrc", "group": "luascripts_assets_framework"}}]}})",
                                version, version == 1 ? "news" : "extras"));
    }
    // The app knows only a dead content host: every request must go through ResDownloadPath.
    void WriteAppSettings() {
        // A request that escaped the rewrite would go to this dead address and fail, so it could
        // not pass unnoticed. Key and scramble settings come from the fixture, to match what it
        // packs.
        Engine::Files::WriteAll(
            Engine::Application::appPath() + "/settings.json",
            R"({"content": {"remoteLoadPath": "http://127.0.0.1:1/Android", "publicKey": ")" +
                publicKey_ + R"(", "progressLine": false}, "scripts": {"scramble": {)" +
                ScrambleJson() + "}}}");
        Engine::Settings::Reset();
    }
    // Runs the script, then frames until it says it is done (bounded in time).
    static void RunScreen(Engine::Lua::Vm& vm, const char* script) {
        // This call only starts the chain. The later steps run from completion callbacks, so the
        // loop has to keep calling Update for the script to get any further.
        vm.DoString(script, "update_screen");
        // A steady clock keeps the limit at 20 seconds even if the system time is changed
        // meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!vm.DoString("return state.done == true")[0].AsBool() &&
               std::chrono::steady_clock::now() < end) {
            ContentSystem::Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more, so a screen that finishes in the very last frame still passes. A step
        // that never completes ends up here as a timeout.
        ASSERT_TRUE(vm.DoString("return state.done == true")[0].AsBool())
            << "the update screen did not finish in time";
    }
    static std::int64_t FileSize(const std::string& path) {
        return static_cast<std::int64_t>(std::filesystem::file_size(path));
    }
};

TEST_F(HotUpdateTest, AScriptUpdatesToVersionTwoAndARestartServesItFromTheCache) {
    // Version 1 is packed and installed before version 2 is packed, which makes version 1 the
    // built-in content and leaves version 2 to be fetched.
    PackVersion(1, "version one");
    Install();
    WriteAppSettings();
    const auto v2 = PackVersion(2, "version two");
    // What version 2 brings: new news and extras bundles; the framework scripts' bundle also
    // changed, but the host fetches that one itself.
    std::int64_t expected = 0;
    // Adds up the real file sizes in bytes, so the plan's size can be compared exactly. The
    // unchanged art bundle is left out as well as the scripts.
    for (const std::string& file : v2.bundles) {
        const std::string name = Engine::Files::FileName(file);
        if (file.find("/remote/") != std::string::npos &&
            (name.starts_with("news_") || name.starts_with("extras_")))
            expected += FileSize(file);
    }
    // If the bundle naming changed, nothing would match and the sum would be 0; this stops the
    // test there instead of comparing against an empty expectation.
    ASSERT_GT(expected, 0);

    // The providers are registered ahead of Initialize, here and again after the Reset further
    // down.
    SyncAssets::RegisterProviders();
    Initialize();
    RegisterLuaAssets();
    {
        // The block ends the Vm's life before the content system is reset, so no Lua object
        // outlives the content it refers to.
        Engine::Lua::Vm vm;
        // The script reads host in its opening lines, so the global must exist before it runs.
        vm.SetGlobal("host", server_->BaseUrl());
        // With target 2 and this host set, the catalog's hash request is rewritten to ask the
        // loopback host for catalog_2.hash. The check then reports the main catalog, the update
        // loads it, and only after that does GetDownloadList plan against version 2. A second plan
        // after the download confirms that nothing is left.
        RunScreen(vm, kUpdateScreen);
        const auto r = vm.DoString(R"(
            return state.builtin, state.cache, #state.updates, state.updates[1], state.updateStatus,
                   state.updated, state.size, table.concat(state.keys, ","), state.downloadStatus,
                   state.left, state.fresh, state.motd
        )");
        ASSERT_EQ(r.size(), 12u);
        EXPECT_EQ(r[0].AsInteger(), 1);  // the built-in version
        EXPECT_EQ(r[1].AsInteger(), 0);  // nothing downloaded before
        EXPECT_EQ(r[2].AsInteger(), 1);
        EXPECT_EQ(r[3].AsString(), "NexilMainContentCatalog");
        const int succeeded = static_cast<int>(Engine::Content::OperationStatus::Succeeded);
        EXPECT_EQ(r[4].AsInteger(), succeeded);
        EXPECT_EQ(r[5].AsInteger(), 1);
        EXPECT_EQ(r[6].AsInteger(), expected);
        EXPECT_EQ(r[7].AsString(), "extras,news");  // priority 2 before priority 1
        EXPECT_EQ(r[8].AsInteger(), succeeded);
        EXPECT_EQ(r[9].AsInteger(), 0);
        EXPECT_TRUE(r[10].AsBool());
        EXPECT_EQ(r[11].AsString(), "version two");
        // Drops the script's tables, and with them the results they still hold, while the content
        // system is running.
        vm.DoString("state = nil");
    }
    // The screen never calls SaveCurResVersion itself, so the stored 2 comes from the update steps
    // it does call.
    EXPECT_EQ(Engine::Files::ReadAll(ContentSystem::CacheFolder() + "/my_cached_res_version.txt"),
              "2");
    // A fresh start with the cache in place: version 2, with no request to the host.
    const std::int64_t requests = server_->RequestCount();
    // Stands in for a new process: content state in memory is dropped while the cache folder
    // stays. RegisterLuaAssets is not repeated, and the new Vm still finds the Nexil tables.
    ContentSystem::Reset();
    SyncAssets::RegisterProviders();
    Initialize();
    {
        Engine::Lua::Vm vm;
        vm.SetGlobal("host", server_->BaseUrl());
        RunScreen(vm, kRestartedScreen);
        const auto r =
            vm.DoString("return state.builtin, state.cache, state.size, state.motd, state.logo");
        ASSERT_EQ(r.size(), 5u);
        // The installed app has not changed, so its own version stays 1 while the cached one is
        // now 2.
        EXPECT_EQ(r[0].AsInteger(), 1);
        EXPECT_EQ(r[1].AsInteger(), 2);
        EXPECT_EQ(r[2].AsInteger(), 0);
        // This bundle was downloaded but not loaded by the first screen, so its text shows that
        // the download alone was enough.
        EXPECT_EQ(r[3].AsString(), "extra 2");
        EXPECT_EQ(r[4].AsString(), "the same logo in every version");
        vm.DoString("state = nil");
    }
    // An unchanged count covers the whole restart: start-up, the plan and both loads, the logo
    // among them.
    EXPECT_EQ(server_->RequestCount(), requests);
}

}  // namespace
}  // namespace Nexil::Testing
