/*
 * Checks how a resource name is matched to a file in the "resources" folder below the application
 * path. The tests write files and then call Load with no refresh step between, so a file added
 * after an earlier Load must be found by the next one. A failed lookup gives an empty result that
 * tests as false, not an exception.
 */
#include "engine/core/BuiltinResources.h"

#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class BuiltinResourcesTest : public Nexil::Testing::EngineFixture {
  protected:
    // Relies on WriteAll making missing parent folders, which is what lets a name such as
    // "ui/panel.lua.txt" work.
    void Put(const std::string& rel, const std::string& data) {
        Files::WriteAll(Files::Join(BuiltinResources::Folder(), rel), data);
    }
};
}  // namespace

TEST_F(BuiltinResourcesTest, FolderIsUnderTheApp) {
    EXPECT_EQ(BuiltinResources::Folder(), Files::Join(Application::appPath(), "resources"));
}

TEST_F(BuiltinResourcesTest, FindsByNameWithoutTheLastExtension) {
    Put("bootstrap.lua.txt", "print('boot')");
    // The length is given because the data starts with a zero byte; built from the bare literal,
    // the string would be empty.
    Put("builtin_const.lua.bytes", std::string("\0\1", 2));
    auto boot = BuiltinResources::Load("bootstrap.lua");
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name, "bootstrap.lua");
    EXPECT_EQ(boot->file, "bootstrap.lua.txt");
    EXPECT_EQ(boot->bytes, "print('boot')");
    auto consts = BuiltinResources::Load("builtin_const.lua");
    ASSERT_TRUE(consts);
    EXPECT_EQ(consts->bytes, std::string("\0\1", 2));
    EXPECT_FALSE(BuiltinResources::Load("missing.lua"));
}

TEST_F(BuiltinResourcesTest, PrecedenceTxtThenOtherExtensionsThenExactName) {
    Put("a.lua", "exact");
    Put("a.lua.bytes", "bytes");
    // Both files match "a.lua", and the one with an added extension beats the exact name.
    EXPECT_EQ(BuiltinResources::Load("a.lua")->file, "a.lua.bytes");
    Put("a.lua.txt", "txt");
    EXPECT_EQ(BuiltinResources::Load("a.lua")->bytes, "txt");
    Put("local_asset_bundles.txt", "list");
    EXPECT_EQ(BuiltinResources::Load("local_asset_bundles.txt")->bytes, "list");  // exact name
    EXPECT_EQ(BuiltinResources::Load("local_asset_bundles")->bytes, "list");  // without extension
}

TEST_F(BuiltinResourcesTest, SubfoldersAndUnsafeNames) {
    Put("ui/panel.lua.txt", "panel");
    EXPECT_EQ(BuiltinResources::Load("ui/panel.lua")->bytes, "panel");
    // Lies one level above the resources folder, so "../secret" would reach a real file. The
    // refusal below therefore comes from the name, not from a file that is absent.
    Files::WriteAll(Files::Join(Application::appPath(), "secret.txt"), "no");
    EXPECT_FALSE(BuiltinResources::Load("../secret"));
    EXPECT_FALSE(BuiltinResources::Load("/etc/passwd"));
    EXPECT_FALSE(BuiltinResources::Load(""));
    EXPECT_FALSE(BuiltinResources::Load("ui"));  // a folder is not a resource
}
