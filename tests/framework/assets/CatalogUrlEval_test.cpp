// Catalog URL evaluation: the internal-id transform on every kind of id, the local bundle
// list, the cached resource version file and the cache deletions.
#include <gtest/gtest.h>

#include "engine/content/ContentSystem.h"
#include "engine/content/DownloadCache.h"
#include "engine/content/ResourceLocation.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/lua/Lua.h"
#include "framework/assets/CatalogUrlEval.h"
#include "framework/assets/lua_assets.h"
#include "tests/framework/assets/AssetsKit.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using Engine::LogType;
using Engine::Content::AssetKind;
using Engine::Content::ContentSystem;
using Engine::Content::ResourceLocation;
using Engine::Content::ResourceType;

// The helpers go through ContentSystem::TransformInternalId instead of calling CatalogUrlEval
// directly, so the tests also cover the hook that Init installs. The target version and the
// download base are static state, which each test sets for itself where it matters.
class CatalogUrlEvalTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Files::WriteAll(Engine::Application::appPath() + "/settings.json",
                                R"({"content": {"progressLine": false}})");
        Engine::Settings::Reset();
    }
    // Init is what reads this list, so a test writes it before calling Init.
    static void LocalList(const std::string& text) {
        Engine::Files::WriteAll(
            Engine::Application::appPath() + "/resources/local_asset_bundles.txt", text);
    }
    static std::string Transform(ResourceType type, const std::string& id) {
        // Provider and key are the same for every id; the cases differ only in type and id.
        return ContentSystem::TransformInternalId(
            ResourceLocation(id, "Nexil.BundleProvider", "key", type));
    }
    static std::string Bundle(const std::string& id) {
        return Transform(ResourceType::Bundle(), id);
    }
    static std::string Text(const std::string& id) {
        return Transform(ResourceType::Of(AssetKind::Text), id);
    }
    static std::string VersionFile() {
        return ContentSystem::CacheFolder() + "/my_cached_res_version.txt";
    }
    // For tests that need the hook installed but not the two version numbers Init reports.
    static void Init() {
        std::int64_t builtin = 0, cache = 0;
        CatalogUrlEval::Init(builtin, cache);
    }
};

TEST_F(CatalogUrlEvalTest, TheTransformRewritesEachKindOfIdAsItShould) {
    // The first line is the built-in version; each later line maps a bundle's file name to its
    // local name. One entry maps to itself and the other to a different name, so a missed rename
    // would show. Both kinds of line ending are mixed on purpose of coverage.
    LocalList("1042\r\nui_abc.bundle|ui_abc.bundle\nother.bundle|other_local.bundle\n");
    EXPECT_FALSE(ContentSystem::InternalIdTransformFunc());  // nothing until Init
    Init();
    const std::string rt = ContentSystem::RuntimePath();
    const std::string hash = "https://a.example/Android/catalog_2024.01.hash";
    const ResourceType kText = ResourceType::Of(AssetKind::Text);
    const ResourceType kData = ResourceType::Of(AssetKind::Bytes);
    const ResourceType kBundle = ResourceType::Bundle();
    // For text ids, a positive version replaces what follows "catalog_" in a .hash name:
    // catalog_2024.01.hash becomes catalog_1042.hash, while 0 and -7 leave it alone. A base
    // replaces scheme and host and keeps the path, independently of the version. A catalog's .json
    // requested as bytes passes unchanged even with both set.
    struct Case {
        ResourceType type;
        std::int64_t version;
        const char* base;
        std::string id;
        std::string expected;
    };
    // For bundles, the local list wins over the download base: a listed file goes to the runtime
    // path with its last segment swapped for the local name. An unlisted one moves to the base if
    // there is one, keeping its query but losing port and fragment. Ids that are not http or https
    // URLs stay as they are. In the last row /Android/../../x/ui_1.bundle shrinks to
    // /x/ui_1.bundle before the base goes in front.
    const std::vector<Case> cases = {
        {kText, 1042, "", hash, "https://a.example/Android/catalog_1042.hash"},
        {kText, 0, "", hash, hash},
        {kText, -7, "", hash, hash},
        {kText, 0, "https://b.example/res", hash,
         "https://b.example/res/Android/catalog_2024.01.hash"},
        // The base is used as given, trailing '/' included.
        {kText, 1042, "https://b.example/res/", hash,
         "https://b.example/res//Android/catalog_1042.hash"},
        {kText, 1042, "", "https://a.example/Android/settings.hash",
         "https://a.example/Android/settings.hash"},
        {kData, 1042, "https://b.example/res", "https://a.example/Android/catalog_5.json",
         "https://a.example/Android/catalog_5.json"},
        {kBundle, 0, "", "https://a.example/Android/x/ui_abc.bundle",
         rt + "/Android/x/ui_abc.bundle"},
        {kBundle, 0, "https://b.example/res", "https://a.example/Android/other.bundle",
         rt + "/Android/other_local.bundle"},
        {kBundle, 0, "", "http://h/x/ui_abc.bundle", rt + "/x/ui_abc.bundle"},
        {kBundle, 0, "https://b.example/res", "https://a.example:8080/Android/ui_1.bundle?x=1#top",
         "https://b.example/res/Android/ui_1.bundle?x=1"},
        {kBundle, 0, "", "https://a.example/Android/unknown.bundle",
         "https://a.example/Android/unknown.bundle"},
        {kBundle, 0, "https://b.example/res", rt + "/Android/ui_abc.bundle",
         rt + "/Android/ui_abc.bundle"},
        {kBundle, 0, "https://b.example/res", "httpdocs/ui_1.bundle", "httpdocs/ui_1.bundle"},
        // Dot segments never reach the app's folder nor climb above the download base.
        {kBundle, 0, "", "https://a.example/../../etc/ui_abc.bundle",
         "https://a.example/../../etc/ui_abc.bundle"},
        {kBundle, 0, "https://b.example/res", "https://a.example/Android/../../x/ui_1.bundle",
         "https://b.example/res/x/ui_1.bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " version " + std::to_string(c.version) + " base " + c.base);
        // Both values are set for every row, since they would otherwise carry over from the row
        // before. Init is not called again: the transform picks up the current values on each
        // request.
        CatalogUrlEval::DstResVersion = c.version;
        CatalogUrlEval::SetResDownloadPath(c.base);
        EXPECT_EQ(Transform(c.type, c.id), c.expected);
    }

    // After Cleanup every id passes unchanged.
    CatalogUrlEval::DstResVersion = 1042;
    // Version and base are both set again first, so the unchanged ids below prove that Cleanup
    // took effect, not that there was nothing to apply.
    CatalogUrlEval::SetResDownloadPath("https://b.example/res");
    CatalogUrlEval::Cleanup();
    EXPECT_EQ(CatalogUrlEval::DstResVersion, 0);
    EXPECT_EQ(Text(hash), hash);
    EXPECT_EQ(Bundle("https://a.example/Android/x/ui_abc.bundle"),
              "https://a.example/Android/x/ui_abc.bundle");
}

TEST_F(CatalogUrlEvalTest, CatalogRequestsAreLoggedAndOtherIdsAreNot) {
    Init();
    CatalogUrlEval::DstResVersion = 1042;
    // Created after Init, so that anything Init logs stays out of the exact comparison.
    LogRecorder log;
    Text("https://a.example/Android/catalog_2024.01.hash");
    EXPECT_EQ(
        log.Texts(),
        (std::vector<std::string>{
            "CatalogUrlEval: Try get catalog file : https://a.example/Android/catalog_2024.01.hash",
            "CatalogUrlEval: Actually get catalog file : "
            "https://a.example/Android/catalog_1042.hash",
            "-------override: https://a.example/Android/catalog_2024.01.hash->"
            "https://a.example/Android/catalog_1042.hash"}));
    // Cleared so that the next comparison sees one request only. A catalog asked for as bytes logs
    // just the override line, with the same URL on both sides because it is not rewritten.
    log.lines.clear();
    Transform(ResourceType::Of(AssetKind::Bytes), "https://a.example/Android/catalog_5.json");
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"-------override: https://a.example/Android/"
                                                     "catalog_5.json->https://a.example/Android/"
                                                     "catalog_5.json"}));
    log.lines.clear();
    // Being a text .hash file is not enough to be logged; the name must be a catalog's. Bundles
    // are silent as well.
    Text("https://a.example/Android/settings.hash");
    Bundle("https://a.example/Android/ui.bundle");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CatalogUrlEvalTest, InitReadsTheBuiltInVersionAndTheLocalBundleList) {
    struct Case {
        const char* name;
        // No value means the file does not exist, which counts as version 0 without an error.
        std::optional<std::string> list;
        std::int64_t builtin;
        bool redirected;
        bool error;
    };
    // The version is the first field of the first line with spaces trimmed, so " 12 " gives 12 and
    // "77|2024-01-01|x" gives 77. A line without a separator is skipped and fields after the
    // second are ignored. 9223372036854775808 is one more than a 64-bit signed integer can hold,
    // so it fails like "v1". Either failure gives version 0 and an error, yet the bundle lines
    // after it still take effect.
    const std::vector<Case> cases = {
        {"no list", std::nullopt, 0, false, false},
        {"only the version line", "77", 77, false, false},
        {"version line with more fields", "77|2024-01-01|x\r\n", 77, false, false},
        {"spaces, blank lines, a short line and an extra field",
         " 12 \n\n\nui_abc.bundle\r\nui_abc.bundle|ui_local.bundle|ignored\n", 12, true, false},
        {"bad version, list still read", "v1|x\nui_abc.bundle|ui_local.bundle", 0, true, true},
        {"version too large", "9223372036854775808\nui_abc.bundle|ui_local.bundle", 0, true, true},
    };
    const std::string remote = "https://a.example/Android/ui_abc.bundle";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous row's list, or the row without a list would read an old one.
        Engine::Files::Remove(Engine::Application::appPath() +
                              "/resources/local_asset_bundles.txt");
        if (c.list)
            LocalList(*c.list);
        LogRecorder log;
        // Starting from -1 shows that Init sets both outputs in every case, failed parses
        // included.
        std::int64_t builtin = -1, cache = -1;
        CatalogUrlEval::Init(builtin, cache);
        EXPECT_EQ(builtin, c.builtin);
        EXPECT_EQ(cache, 0);
        // No download base is set here, so a changed URL can only come from the local list.
        EXPECT_EQ(Bundle(remote) != remote, c.redirected);
        if (c.redirected) {
            EXPECT_EQ(Bundle(remote), ContentSystem::RuntimePath() + "/Android/ui_local.bundle");
        }
        // Only the type and the prefix are checked, which leaves the wording of the message free
        // to change.
        bool errorLogged = false;
        for (const auto& l : log.lines)
            errorLogged |= l.type == LogType::Error && l.text.starts_with("CatalogUrlEval: ");
        EXPECT_EQ(errorLogged, c.error);
    }
}

TEST_F(CatalogUrlEvalTest, TheCachedVersionFileIsWrittenReadAndDeleted) {
    // The -1 must be overwritten: with no file the read returns false and still sets the output to
    // 0.
    std::int64_t v = -1;
    EXPECT_FALSE(CatalogUrlEval::ReadCacheResVersion(v));
    EXPECT_EQ(v, 0);

    // Zero is a version that gets written; only a negative target, tried further down, is skipped.
    CatalogUrlEval::DstResVersion = 0;
    CatalogUrlEval::SaveCurResVersion();
    EXPECT_EQ(Engine::Files::ReadAll(VersionFile()), "0");
    CatalogUrlEval::DstResVersion = 2048;
    CatalogUrlEval::SaveCurResVersion();
    EXPECT_EQ(Engine::Files::ReadAll(VersionFile()), "2048");
    CatalogUrlEval::DstResVersion = -1;  // writes nothing, keeps what is there
    CatalogUrlEval::SaveCurResVersion();
    EXPECT_EQ(Engine::Files::ReadAll(VersionFile()), "2048");
    EXPECT_TRUE(CatalogUrlEval::ReadCacheResVersion(v));
    EXPECT_EQ(v, 2048);

    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // Surrounding white space and a leading sign are accepted, and -3 reads back although saving
    // never writes a negative number. The whole text must be a number, so "4x" fails and does not
    // become 4. The twenty digits of the last row do not fit into 64 bits.
    const std::vector<Case> reads = {{" 42\r\n", true, 42}, {"+7", true, 7},
                                     {"-3", true, -3},      {"", false, 0},
                                     {"4x", false, 0},      {"99999999999999999999", false, 0}};
    for (const Case& c : reads) {
        SCOPED_TRACE(c.text);
        Engine::Files::WriteAll(VersionFile(), c.text);
        LogRecorder log;
        // Reset for each row, so that a failed read has to store the 0 itself.
        v = -1;
        EXPECT_EQ(CatalogUrlEval::ReadCacheResVersion(v), c.ok);
        EXPECT_EQ(v, c.value);
        // Failures go to the ordinary log, never as errors.
        EXPECT_EQ(log.lines.size(), c.ok ? 0u : 1u);
        for (const auto& l : log.lines)
            EXPECT_EQ(l.type, LogType::Log);
    }

    CatalogUrlEval::DeleteCacheResVersionFile();
    EXPECT_FALSE(Engine::Files::Exists(VersionFile()));
    CatalogUrlEval::DeleteCacheResVersionFile();  // nothing to delete is fine

    // A version that cannot be written is the caller's failure.
    Engine::Files::RemoveAll(ContentSystem::CacheFolder());
    // With a plain file in the folder's place nothing can be created beneath it, so the write
    // fails without any need to change permissions.
    Engine::Files::WriteAll(ContentSystem::CacheFolder(), "a file where the folder should be");
    CatalogUrlEval::DstResVersion = 3;
    EXPECT_THROW(CatalogUrlEval::SaveCurResVersion(), std::exception);
}

TEST_F(CatalogUrlEvalTest, DeleteBundleCacheEmptiesTheWholeContentCache) {
    // Fills the cache with three kinds of content, a version file, a bundle and a catalog, to show
    // that the deletion is not limited to bundles.
    CatalogUrlEval::DstResVersion = 5;
    CatalogUrlEval::SaveCurResVersion();
    // The 64 characters have the length of a SHA-256 digest in hex, the form of hash CacheBundle
    // also passes to CachedPath.
    const std::string bundle = ContentSystem::Cache().CachedPath("ui", std::string(64, 'a'));
    Engine::Files::WriteAll(bundle, "bundle bytes");
    Engine::Files::WriteAll(ContentSystem::CacheFolder() + "/catalogs/Main.json", "{}");
    CatalogUrlEval::DeleteBundleCache();
    EXPECT_FALSE(Engine::Files::Exists(bundle));
    EXPECT_FALSE(Engine::Files::Exists(VersionFile()));
    EXPECT_FALSE(Engine::Files::Exists(ContentSystem::CacheFolder()));
    LogRecorder log;
    CatalogUrlEval::DeleteBundleCache();  // already gone: nothing to report
    for (const auto& l : log.lines)
        EXPECT_NE(l.type, LogType::Error) << l.text;
}

TEST_F(CatalogUrlEvalTest, ScriptsSetTheTargetButCannotReadTheDownloadBase) {
    // Built-in 31 and cached 30 differ, so results returned in the wrong order would be noticed.
    LocalList("31\n");
    Engine::Files::WriteAll(VersionFile(), "30");
    RegisterLuaAssets();
    Engine::Lua::Vm vm;
    // Output parameters come back to Lua as extra results: Init returns both versions, and
    // ReadCacheResVersion returns its success flag before the value. ResDownloadPath can be
    // assigned but raises an error when read, which pcall turns into false.
    const auto r = vm.DoString(R"(
        local E = Nexil.CatalogUrlEval
        E.DstResVersion = 31
        E.ResDownloadPath = "https://b.example/res"
        local builtin, cache = E.Init()
        local ok, v = E.ReadCacheResVersion()
        local readable = pcall(function() return E.ResDownloadPath end)
        return builtin, cache, ok, v, E.DstResVersion, readable, E.LocalAbConfigName
    )");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].AsInteger(), 31);
    EXPECT_EQ(r[1].AsInteger(), 30);
    EXPECT_TRUE(r[2].AsBool());
    EXPECT_EQ(r[3].AsInteger(), 30);
    EXPECT_EQ(r[4].AsInteger(), 31);
    EXPECT_FALSE(r[5].AsBool());
    EXPECT_EQ(r[6].AsString(), "local_asset_bundles.txt");
    // The base set from Lua is the one the C++ transform uses.
    EXPECT_EQ(Bundle("https://a.example/Android/ui_1.bundle"),
              "https://b.example/res/Android/ui_1.bundle");
}

}  // namespace
}  // namespace Nexil::Testing
