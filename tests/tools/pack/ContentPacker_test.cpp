// nexil-pack's library: what it writes, that it writes it the same way every time, and a clear
// error for every bad input.
#include <gtest/gtest.h>

#include "engine/content/Catalog.h"
#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentHash.h"
#include "engine/content/ZipArchive.h"
#include "engine/core/Files.h"
#include "engine/render/Texture2D.h"
#include "framework/lua/LuaCrypto.h"
#include "tests/support/EngineFixture.h"
#include "tools/pack/ContentPacker.h"
#include "tools/pack/PackError.h"

namespace Nexil::Testing {
namespace {

using Engine::Files::ReadAll;
using Engine::Files::WriteAll;

// The packer scrambles with these settings and the round-trip check below decodes with the same
// file, so both sides use one key.
constexpr const char* kSettings = R"({"scripts": {"scramble": {"keyText": "nexil-test-key-01",
    "keySuffix": "0123456789abcdefghijk", "cap": 3, "addend": 424242}}})";
// Three kinds of group: one local by default, one remote with a built-in copy, and one remote only
// with sync off. Their order matters, because the tests take art as bundles[1] and far as
// bundles[2]. The LuaSrc entry names a folder and stands for both scripts in it.
constexpr const char* kPack = R"({"version": 7, "groups": [
    {"name": "luascripts_assets_framework", "labels": ["code"]},
    {"name": "art", "local": false, "builtIn": true},
    {"name": "far", "local": false, "sync": false}],
  "entries": [
    {"path": "Assets/LuaSrc", "group": "luascripts_assets_framework"},
    {"path": "Assets/Art/logo.png", "group": "art", "address": "logo", "labels": ["3"]},
    {"path": "Assets/Far/data.bytes", "group": "far"}]})";

// Gives each test a source tree of four files plus a signing key and a settings file, all under
// TempDir(). A test may overwrite the key or settings before calling Run() to provoke an error.
class ContentPackerTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src_ = TempDir() + "/src";
        WriteAll(src_ + "/Assets/LuaSrc/framework/main.lua", "return require('game.start')\n");
        // The escapes are multi-byte UTF-8, so the decode check also shows that non-ASCII text
        // survives scrambling.
        WriteAll(src_ + "/Assets/LuaSrc/game/start.lua", "print('\xe5\xbc\x80\xe5\xa7\x8b')\n");
        WriteAll(src_ + "/Assets/Art/logo.png", Logo());
        // The length is passed explicitly because the data starts with a zero byte; built from the
        // bare literal, the string would be empty.
        WriteAll(src_ + "/Assets/Far/data.bytes", std::string("\x00\x01\x02", 3));
        // The key is new for each test, so no expected signature can be written down. The copy in
        // pem_ lets a test put key.pem back after spoiling it.
        pem_ = Engine::Content::CatalogSignature::GeneratePrivateKeyPem();
        WriteAll(TempDir() + "/key.pem", pem_);
        WriteAll(TempDir() + "/settings.json", kSettings);
    }
    // The 2x2 size is part of the expected text of the "sprite outside" case.
    static std::string Logo() {
        Engine::Texture2D t(2, 2);
        const auto png = t.EncodeToPNG();
        return std::string(png.begin(), png.end());
    }
    // Rewrites pack.json on each call but takes key.pem and settings.json as they lie on disk. A
    // PackError from BuildContent passes through to the caller.
    Pack::PackResult Run(const std::string& pack, const std::string& out) {
        WriteAll(TempDir() + "/pack.json", pack);
        Pack::PackOptions o;
        o.sourceDir = src_;
        o.packFile = TempDir() + "/pack.json";
        o.outDir = out;
        o.signingKeyPath = TempDir() + "/key.pem";
        o.settingsPath = TempDir() + "/settings.json";
        return Pack::BuildContent(o);
    }
    std::string src_, pem_;
};

// Both runs share one source tree, key and settings, so any difference must come from the packer
// itself, such as a time stamp, an unstable order or a random signature.
TEST_F(ContentPackerTest, TheSameInputGivesTheSameBytes) {
    Run(kPack, TempDir() + "/a");
    Run(kPack, TempDir() + "/b");
    const auto files = Engine::Files::List(TempDir() + "/a", true);
    // Without a lower bound, two empty output folders would compare equal and the test would pass
    // having checked nothing.
    ASSERT_GE(files.size(), 10u);
    // Comparing the lists catches a file that exists only in b, which the loop over a's files
    // would miss.
    EXPECT_EQ(files, Engine::Files::List(TempDir() + "/b", true));
    for (const std::string& f : files) {
        if (Engine::Files::IsDirectory(TempDir() + "/a/" + f))
            continue;
        const std::string bytes = ReadAll(TempDir() + "/a/" + f);
        EXPECT_EQ(bytes, ReadAll(TempDir() + "/b/" + f)) << f;
        // The marker is part of a PEM private key's header line; finding it would mean the signing
        // key had leaked into shipped content.
        EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos) << f;
    }
}

TEST_F(ContentPackerTest, WritesScrambledScriptsSignedCatalogsAndTheBuiltInList) {
    const auto result = Run(kPack, TempDir() + "/out");
    EXPECT_EQ(result.scriptCount, 2u);
    // The two scripts count as assets too: 2 scripts + logo.png + data.bytes = 4.
    EXPECT_EQ(result.assetCount, 4u);
    const std::string json = ReadAll(result.remoteCatalog);
    // The two catalogs must be byte for byte the same, so one hash and one signature hold for
    // both.
    EXPECT_EQ(json, ReadAll(result.builtInCatalog));
    const std::string remote = TempDir() + "/out/remote/Android/";
    // The 7 in the file names is the pack's "version". The hash is taken over the exact JSON
    // bytes, so even a change of white space would break it.
    EXPECT_EQ(ReadAll(remote + "catalog_7.hash"), Engine::Content::Sha256Hex(json));
    EXPECT_TRUE(Engine::Content::CatalogSignature::Verify(result.publicKey, json,
                                                          ReadAll(remote + "catalog_7.sig")));

    const auto catalog = Engine::Content::Catalog::Parse(json, "catalog");
    EXPECT_EQ(catalog.remoteHash, "{RemoteLoadPath}/catalog_7.hash");
    ASSERT_EQ(catalog.bundles.size(), 3u);
    const Engine::Content::CatalogAsset* script = nullptr;
    // Looks the script up by id, so the test doesn't depend on the order of assets.
    for (const auto& a : catalog.assets)
        if (a.internalId == "Assets/LuaSrc/game/start.lua")
            script = &a;
    ASSERT_NE(script, nullptr);
    // The first key is the path below the entry's folder: Assets/LuaSrc/game/start.lua under the
    // entry Assets/LuaSrc gives game/start.lua. The last, "code", is the label of its group.
    EXPECT_EQ(script->keys, (std::vector<std::string>{
                                "game/start.lua", Pack::ContentId("Assets/LuaSrc/game/start.lua"),
                                "lua", "code"}));
    EXPECT_EQ(script->provider, "Nexil.SyncBundledAssetProvider");
    // A dependency is an index into catalog.bundles; the first one is the bundle that holds the
    // script.
    const auto& lua = catalog.bundles[static_cast<std::size_t>(script->dependencies.front())];
    EXPECT_EQ(lua.name, "luascripts_assets_framework");
    // rfind with position 0 is a starts-with test. What follows the underscore is left open here.
    EXPECT_EQ(lua.internalId.rfind("{RuntimePath}/Android/luascripts_assets_framework_", 0), 0u);
    // A remote group keeps the {RemoteLoadPath} placeholder, where the local one has
    // {RuntimePath}.
    EXPECT_EQ(catalog.bundles[2].internalId.rfind("{RemoteLoadPath}/far_", 0), 0u);
    EXPECT_EQ(catalog.bundles[2].provider, "Nexil.BundleProvider");

    // The bundle holds the scrambled script under its project path.
    const std::string bundle =
        TempDir() + "/out/app/content/Android/" + Engine::Files::FileName(lua.internalId);
    EXPECT_EQ(Engine::Content::Sha256HexOfFile(bundle), lua.hash);
    auto zip = Engine::Content::ZipArchive::OpenFile(bundle);
    const std::string stored = zip->Read("Assets/LuaSrc/game/start.lua");
    // Decoding must give back the source exactly, including the final newline.
    EXPECT_EQ(
        LuaCrypto::Decode(stored, ScrambleKey::FromSettingsFile(TempDir() + "/settings.json")),
        "print('\xe5\xbc\x80\xe5\xa7\x8b')\n");

    // Built into the app: the local group and the remote group with a built-in copy.
    const std::string art = Engine::Files::FileName(catalog.bundles[1].internalId);
    // The first line is the version, then comes one "name|name" line per built-in bundle in group
    // order. The far bundle is absent because it is remote only.
    const std::string list = ReadAll(TempDir() + "/out/app/resources/local_asset_bundles.txt");
    EXPECT_EQ(list, "7\n" + Engine::Files::FileName(lua.internalId) + "|" +
                        Engine::Files::FileName(lua.internalId) + "\n" + art + "|" + art + "\n");
    EXPECT_TRUE(Engine::Files::Exists(remote + art));
    EXPECT_TRUE(Engine::Files::Exists(TempDir() + "/out/app/content/Android/" + art));
}

// Each case breaks one thing and names a piece of the message it must cause, so a pack that fails
// for another reason doesn't pass. Only PackError is caught; any other exception fails the test.
TEST_F(ContentPackerTest, EveryBadInputIsAClearError) {
    struct Case {
        const char* name;
        std::string pack;
        const char* says;
    };
    const std::string groups = R"("groups": [{"name": "g"}])";
    // In "file twice" the folder entry already covers logo.png, and the separate address "y" keeps
    // the duplicate-address check out of it. In "sprite outside" the rect [1, 1, 4, 4] runs past
    // the picture's 2 pixels a side.
    const std::vector<Case> cases = {
        {"missing file",
         R"({"version": 1, )" + groups +
             R"(, "entries": [{"path": "Assets/none.txt", "group": "g"}]})",
         "Assets/none.txt does not exist"},
        {"duplicate address", R"({"version": 1, )" + groups + R"(, "entries": [
            {"path": "Assets/Art/logo.png", "group": "g", "address": "x"},
            {"path": "Assets/Far/data.bytes", "group": "g", "address": "x"}]})",
         "duplicate address \"x\""},
        {"unknown group",
         R"({"version": 1, )" + groups + R"(, "entries": [{"path": "Assets/Art", "group": "h"}]})",
         "unknown group \"h\""},
        {"file twice",
         R"({"version": 1, )" + groups + R"(, "entries": [{"path": "Assets/Art", "group": "g"},
            {"path": "Assets/Art/logo.png", "group": "g", "address": "y"}]})",
         "listed by two entries"},
        {"unknown field", R"({"version": 1, "colour": 3, )" + groups + R"(, "entries": []})",
         "unknown field \"colour\""},
        {"bad version", R"({"version": -1, )" + groups + R"(, "entries": []})", "\"version\""},
        {"unsafe group name", R"({"version": 1, "groups": [{"name": "../g"}], "entries": []})",
         "group name"},
        {"path outside",
         R"({"version": 1, )" + groups + R"(, "entries": [{"path": "../etc", "group": "g"}]})",
         "relative to the source folder"},
        {"not JSON", "{", "pack file"},
        {"sprite outside",
         R"({"version": 1, )" + groups +
             R"(, "entries": [{"path": "Assets/Art/logo.png", "group": "g",
            "sprites": [{"name": "s", "rect": [1, 1, 4, 4]}]}]})",
         "outside the 2x2 picture"},
        {"not a picture",
         R"({"version": 1, )" + groups +
             R"(, "entries": [{"path": "Assets/Far/data.bytes", "group": "g",
            "type": "texture"}]})",
         "not a PNG or JPEG"},
        {"unknown type",
         R"({"version": 1, )" + groups +
             R"(, "entries": [{"path": "Assets/Far/data.bytes", "group": "g",
            "type": "sound"}]})",
         "unknown type \"sound\""},
    };
    for (const Case& c : cases) {
        try {
            Run(c.pack, TempDir() + "/bad");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Pack::PackError& e) {
            // EXPECT rather than ASSERT lets the remaining cases run, and the output shows the
            // case name with the full message.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.name << ": " << e.what();
        }
    }

    // Key and settings problems.
    WriteAll(TempDir() + "/key.pem", "not a key");
    // The pack itself is the good one here, so only the key can be at fault.
    EXPECT_THROW(Run(kPack, TempDir() + "/bad"), Pack::PackError);
    // The good key goes back first; otherwise the settings case could fail on the key instead.
    WriteAll(TempDir() + "/key.pem", pem_);
    WriteAll(TempDir() + "/settings.json", "{}");
    try {
        Run(kPack, TempDir() + "/bad");
        ADD_FAILURE() << "no error without the scramble key";
    } catch (const Pack::PackError& e) {
        // The message must name the missing section, so that the user knows what to add to the
        // settings.
        EXPECT_NE(std::string(e.what()).find("scripts.scramble"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace Nexil::Testing
