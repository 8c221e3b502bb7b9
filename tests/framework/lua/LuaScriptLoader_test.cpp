// The script loader on real bundles: module names to addresses, the override folder and its
// boundary, unscrambling, and module names of script references.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/assets/AssetReferenceLua.h"
#include "framework/assets/SyncAssets.h"
#include "framework/lua/LuaScriptLoader.h"
#include "tests/framework/lua/HostKit.h"

namespace Nexil::Testing {
namespace {

using Engine::LogType;

class LuaScriptLoaderTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        ReadyContent();
        devPath_ = LuaAdapter::LuaDevPath();
        Engine::Files::CreateDirectories(devPath_);
    }
    std::string devPath_;
};

TEST_F(LuaScriptLoaderTest, ModuleNamesBecomeAddressesAndTheOverrideFileWins) {
    LuaScriptLoader loader(devPath_, ".lua");
    // Scrambled in the bundle, plain out of the loader.
    EXPECT_EQ(loader.Loader("a.b.c"), "return 'bundle a.b.c'");
    Engine::Files::WriteAll(devPath_ + "a/b/c.lua", "return 'override'");
    EXPECT_EQ(loader.Loader("a.b.c"), "return 'bundle a.b.c'");  // override off by default
    loader.SetCheckOverride(true);
    EXPECT_EQ(loader.Loader("a.b.c"), "return 'override'");
    EXPECT_EQ(loader.Loader("mod.Maker")->substr(0, 11), "local M = {");

    // A missing module: the sync load's message in the log, nothing returned.
    EXPECT_FALSE(loader.Loader("no.such"));
    EXPECT_TRUE(Logged(LogType::Error, "Sync LoadAsset has null result no/such.lua"));
}

TEST_F(LuaScriptLoaderTest, OverridePathsThatLeaveTheFolderAreRefused) {
    const std::string outside = TempDir() + "/secret.lua";
    Engine::Files::WriteAll(outside, "return 'secret'");
    std::filesystem::create_symlink(TempDir(), devPath_ + "link");
    LuaScriptLoader loader(devPath_, ".lua");
    loader.SetCheckOverride(true);
    const std::string cases[] = {
        "../../secret.lua",       // up and out
        "a/../../../secret.lua",  // up behind a subfolder
        outside,                  // absolute
        "link/secret.lua",        // a link inside that points outside
    };
    for (const std::string& path : cases) {
        log_.clear();
        EXPECT_NE(loader.LoadFromAB(path), "return 'secret'") << path;
        EXPECT_TRUE(
            Logged(LogType::Error, "LuaScriptLoader: refusing the override path of '" + path + "'"))
            << path;
    }
    // A module name made of dots only forms an absolute path; it goes to the bundles.
    log_.clear();
    EXPECT_FALSE(loader.Loader("..x..y"));
    EXPECT_TRUE(Logged(LogType::Error, "refusing the override path of '//x//y.lua'"));
    EXPECT_TRUE(Logged(LogType::Error, "Sync LoadAsset"));
    // Inside the folder, dots in names and nested folders are fine.
    Engine::Files::WriteAll(devPath_ + "ok/x..y.lua", "return 'inside'");
    EXPECT_EQ(loader.LoadFromAB("ok/x..y.lua"), "return 'inside'");
}

TEST_F(LuaScriptLoaderTest, ScriptReferencesGiveModuleNamesOnceLookedUp) {
    LuaScriptLoader loader(devPath_, ".lua");
    const AssetReferenceLua counter(ScriptGuid("behaviours/Counter.lua"));
    EXPECT_EQ(LuaScriptLoader::GetLuaFilePath(counter), "behaviours.Counter");
    EXPECT_EQ(LuaScriptLoader::GetLuaFilePath(AssetReferenceLua("")), "");
    const AssetReferenceLua unknown("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(LuaScriptLoader::GetLuaFilePath(unknown), "");
    EXPECT_TRUE(Logged(LogType::Error, "can't find lua file, guid:0123456789abcdef"));

    // Cached: without any catalog the answers stay until the next loader.
    Engine::Content::ContentSystem::Reset();
    log_.clear();
    EXPECT_EQ(LuaScriptLoader::GetLuaFilePath(counter), "behaviours.Counter");
    EXPECT_EQ(LuaScriptLoader::GetLuaFilePath(unknown), "");
    EXPECT_TRUE(log_.empty());
    LuaScriptLoader fresh(devPath_, ".lua");
    EXPECT_EQ(LuaScriptLoader::GetLuaFilePath(counter), "");
}

TEST_F(LuaScriptLoaderTest, RequireInTheHostUsesTheLoader) {
    StartHost();
    Engine::Files::WriteAll(devPath_ + "a/b/c.lua", "return 'override'");
    EXPECT_EQ(Eval("return require('a.b.c')"), "override");
    EXPECT_EQ(Eval("return Nexil.LuaAdapter.LuaDevPath"), devPath_);
    Vm().DoString("Nexil.LuaAdapter.LuaLoaderCheckOverride(false) package.loaded['a.b.c'] = nil");
    EXPECT_EQ(Eval("return require('a.b.c')"), "bundle a.b.c");
}

}  // namespace
}  // namespace Nexil::Testing
