// Catalog updates from the content host: checks, signed downloads, the cache with its hook,
// rejected tampering and version pinning through the internal-id transform.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentHash.h"
#include "engine/content/ContentSettings.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "tests/engine/content/ContentKit.h"

namespace Nexil::Testing {
namespace {

using namespace Engine::Content;

// Follows a content catalog from the host into the running content system and its cache. The
// fixture packs and installs a first version, and the tests then pack new content on the host, ask
// for an update and load one text asset to see which version is in effect. An update is accepted
// only if the catalog agrees with its hash file and its signature, and it is then cached so that a
// restart picks it up. If anything fails, the catalog in use and the cache must stay as they were.
constexpr const char* kId = "NexilMainContentCatalog";

class CatalogUpdatesTest : public ContentTest {
  protected:
    // The first version has to be packed before it is installed and initialised, since it becomes
    // the built-in catalog that the tests fall back to.
    void SetUp() override {
        ContentTest::SetUp();
        PackVersion(1, "version one");
        Install();
        Initialize();
    }
    // Packing again under the same version number replaces the catalog files of that version on
    // the host, which is how the tests publish a change. The doubled braces are literal braces for
    // fmt; only the version is filled in.
    void PackVersion(int version, const std::string& motd) {
        AddSource("Assets/Texts/motd.txt", motd);
        Pack(fmt::format(
            R"({{"version": {}, "groups": [{{"name": "news", "local": false, "sync": false}}],
                             "entries": [{{"path": "Assets/Texts/motd.txt", "group": "news", "address": "motd"}}]}})",
            version));
    }
    std::string Motd() {
        auto h = ContentSystem::LoadAssetAsync<Engine::TextAsset>("motd");
        Pump(h);
        EXPECT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
        // Copied out before the handle is released, because the asset belongs to the handle's
        // result. A failed load gives an empty string on top of the reported failure.
        const std::string text = h.Result() ? h.Result()->bytes : "";
        h.Release();
        return text;
    }
    std::vector<std::string> Check() {
        auto h = ContentSystem::CheckForCatalogUpdates(false);
        Pump(h);
        EXPECT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
        auto ids = h.Result();
        h.Release();
        return ids;
    }
    // Hands back the finished handle without checking or releasing it, so that callers can expect
    // a failure and read its error text.
    OperationHandle Update(std::vector<std::string> ids = {}) {
        auto h = ContentSystem::UpdateCatalogs(std::move(ids), false);
        Pump(h);
        return h;
    }
    std::string CachedCatalog(const std::string& ext) const {
        return ContentSystem::Settings().CatalogCacheFolder() + "/" + kId + ext;
    }
    // Drops the state in memory and initialises again from what is on disk, so a cached catalog
    // gets its chance to replace the built-in one.
    void Restart() {
        ContentSystem::Reset();
        Initialize();
    }
};

TEST_F(CatalogUpdatesTest, AnUpdateIsFoundDownloadedCachedAndKeptAcrossRestarts) {
    EXPECT_TRUE(Check().empty());
    EXPECT_EQ(Motd(), "version one");
    PackVersion(1, "version two");  // the content host gets new content under the same name
    // The version in the file name has not changed, so the difference has to be found from the
    // contents of the hash file.
    EXPECT_EQ(Check(), std::vector<std::string>{kId});

    int hookCalls = 0;
    ContentSystem::SetCatalogCachedHook([&] {
        ++hookCalls;
        EXPECT_TRUE(Engine::Files::Exists(CachedCatalog(".json")));  // written before the hook
        EXPECT_TRUE(Engine::Files::Exists(CachedCatalog(".hash")));
    });
    auto h = Update();
    ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
    auto updated = Handle<std::vector<std::shared_ptr<ResourceLocator>>>(h).Result();
    ASSERT_EQ(updated.size(), 1u);
    // The new locator takes the first place, so lookups such as the one in Motd see the updated
    // catalog.
    EXPECT_EQ(ContentSystem::ResourceLocators().front(), updated.front());
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(Motd(), "version two");
    // After the update the catalog in use matches the host again, so nothing more is offered.
    EXPECT_TRUE(Check().empty());

    Restart();
    EXPECT_EQ(Motd(), "version two");  // the cached catalog replaced the built-in one
}

TEST_F(CatalogUpdatesTest, TamperedCatalogsAreRejected) {
    PackVersion(1, "version two");
    const std::string json = RemoteFile("catalog_1.json");
    const std::string goodJson = Engine::Files::ReadAll(json);
    const std::string goodHash = Engine::Files::ReadAll(RemoteFile("catalog_1.hash"));
    const std::string goodSig = Engine::Files::ReadAll(RemoteFile("catalog_1.sig"));
    std::string evil = goodJson;
    // Both names are 8 characters long, so the JSON keeps its shape and only the path in it
    // differs.
    evil.replace(evil.find("motd.txt"), 8, "evil.txt");
    const std::string otherKey = CatalogSignature::GeneratePrivateKeyPem();
    struct Case {
        const char* name;
        std::string json, hash, sig;
        const char* reason;
    };
    // Each case breaks one link. With the hash recomputed for the changed JSON, only the signature
    // can tell; a signature made with another key fits the data but not the expected key. In the
    // third case JSON and signature are good and only the hash file disagrees.
    const std::vector<Case> cases = {
        {"content changed, hash fixed", evil, Sha256Hex(evil), goodSig, "signature"},
        {"signed with another key", evil, Sha256Hex(evil), CatalogSignature::Sign(otherKey, evil),
         "signature"},
        {"hash file does not match", goodJson, Sha256Hex("x"), goodSig, "hash file"},
        {"signature missing", goodJson, goodHash, "", "HTTP 404"},
        {"signature garbage", goodJson, goodHash, "not base64!", "signature"},
    };
    const auto before = ContentSystem::ResourceLocators();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Files::WriteAll(json, c.json);
        Engine::Files::WriteAll(RemoteFile("catalog_1.hash"), c.hash);
        // An empty signature in the table stands for a file that is not there at all, which the
        // host answers with 404.
        if (c.sig.empty())
            Engine::Files::Remove(RemoteFile("catalog_1.sig"));
        else
            Engine::Files::WriteAll(RemoteFile("catalog_1.sig"), c.sig);
        auto h = Update({kId});
        EXPECT_EQ(h.Status(), OperationStatus::Failed);
        EXPECT_NE(h.ErrorText().find(c.reason), std::string::npos) << h.ErrorText();
        // The locators must be the same objects as before, not merely equal in number, and the
        // next line makes sure that the rejected catalog was not written to the cache either.
        EXPECT_EQ(ContentSystem::ResourceLocators(), before);
        EXPECT_FALSE(Engine::Files::Exists(CachedCatalog(".json")));
        h.Release();
    }
    EXPECT_EQ(Motd(), "version one");
}

TEST_F(CatalogUpdatesTest, AFailingHookFailsTheUpdateAndLeavesTheCacheAsItWas) {
    // The hook runs after the files are written, so an exception from it means that files already
    // in the cache have to be taken back.
    ContentSystem::SetCatalogCachedHook(
        [] { throw std::runtime_error("no space left for the version"); });
    PackVersion(1, "version two");
    auto h = Update();
    EXPECT_EQ(h.Status(), OperationStatus::Failed);
    EXPECT_NE(h.ErrorText().find("Unable to cache catalog NexilMainContentCatalog: no space left"),
              std::string::npos)
        << h.ErrorText();
    EXPECT_FALSE(Engine::Files::Exists(CachedCatalog(".json")));
    EXPECT_FALSE(Engine::Files::Exists(CachedCatalog(".sig")));
    EXPECT_EQ(Motd(), "version one");
    h.Release();

    // With a good update cached, a failing one keeps it.
    ContentSystem::SetCatalogCachedHook(nullptr);
    ASSERT_EQ(Update().Status(), OperationStatus::Succeeded);
    const std::string cached = Engine::Files::ReadAll(CachedCatalog(".json"));
    PackVersion(1, "version three");
    ContentSystem::SetCatalogCachedHook([] { throw std::runtime_error("read-only"); });
    EXPECT_EQ(Update().Status(), OperationStatus::Failed);
    // With an earlier update in the cache, undoing means restoring its bytes, not just deleting
    // the new ones.
    EXPECT_EQ(Engine::Files::ReadAll(CachedCatalog(".json")), cached);
    Restart();
    // Version two shows that the restored cache is complete enough to load: version one would mean
    // it was dropped, version three that the failed update got through.
    EXPECT_EQ(Motd(), "version two");
}

TEST_F(CatalogUpdatesTest, ACachedCatalogThatNoLongerChecksIsIgnored) {
    PackVersion(1, "version two");
    ASSERT_EQ(Update().Status(), OperationStatus::Succeeded);
    std::string cached = Engine::Files::ReadAll(CachedCatalog(".json"));
    // Changes the cached JSON without touching the files beside it, so it no longer agrees with
    // them when it is read at the next start.
    cached.replace(cached.find("motd"), 4, "MOTD");
    Engine::Files::WriteAll(CachedCatalog(".json"), cached);
    Restart();
    // The built-in catalog takes over. The host still offers version two, but initialising does
    // not fetch it without an update call.
    EXPECT_EQ(Motd(), "version one");
}

TEST_F(CatalogUpdatesTest, ARenamedHashFilePinsTheDataAndTheSignatureToItsVersion) {
    PackVersion(2, "version two");
    // Only the pinned version's files may be used.
    PackVersion(1, "version one, changed");
    // Leaves only the hash file of version 1 on the host. Data or signature requested under the
    // old name would fail, so a successful update shows that both names follow the renamed hash
    // file.
    Engine::Files::Remove(RemoteFile("catalog_1.json"));
    Engine::Files::Remove(RemoteFile("catalog_1.sig"));
    std::vector<std::string> asked;
    ContentSystem::SetInternalIdTransformFunc([&](const ResourceLocation& l) {
        std::string id = l.InternalId();
        asked.push_back(id);
        // Only the request for the hash file is redirected; the 14 characters replaced are exactly
        // "catalog_1.hash", and the rest of the path stays.
        if (l.Type().IsText() && id.find("/catalog_1.hash") != std::string::npos)
            id.replace(id.find("catalog_1.hash"), 14, "catalog_2.hash");
        return id;
    });
    auto h = Update();
    ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
    EXPECT_EQ(Motd(), "version two");
    // The transform is given the original id, so the unpinned name must be among those asked for
    // even though it was not the one downloaded.
    EXPECT_NE(std::find(asked.begin(), asked.end(), RemoteLoadPath() + "/catalog_1.hash"),
              asked.end());
}

}  // namespace
}  // namespace Nexil::Testing
