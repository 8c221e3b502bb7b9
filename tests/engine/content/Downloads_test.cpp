// Remote bundles over a real HTTP server: download size, dependency downloads with progress,
// and faults (corrupted, truncated, interrupted) that must never put bad bytes in the cache.
#include <gtest/gtest.h>

#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentHash.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/DownloadCache.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "tests/engine/content/ContentKit.h"

namespace Nexil::Testing {
namespace {

using namespace Engine::Content;

// 262144 bytes, well beyond the 1000 and 100000 byte positions at which the tests below inject
// their faults.
constexpr std::size_t kBigSize = 256 * 1024;

// Puts two assets into one remote bundle and a third into a local one. The location, URL and size
// of the remote bundle are kept, because the helpers and checks measure downloads per bundle and
// not per asset.
class DownloadsTest : public ContentTest {
  protected:
    void SetUp() override {
        ContentTest::SetUp();
        AddSource("Assets/Remote/big.bin", NoiseBytes(kBigSize, 7));
        AddSource("Assets/Remote/note.txt", "hello from the content host");
        AddSource("Assets/Local/here.txt", "built in");
        // "local": false sends the group to the content host, and its label R is the key that
        // Download uses for the whole group.
        Pack(R"({"version": 1, "groups": [
                   {"name": "remote_stuff", "local": false, "sync": false, "labels": ["R"]},
                   {"name": "local_stuff", "sync": false}],
                 "entries": [
                   {"path": "Assets/Remote/big.bin", "group": "remote_stuff", "address": "remote/big"},
                   {"path": "Assets/Remote/note.txt", "group": "remote_stuff", "address": "remote/note"},
                   {"path": "Assets/Local/here.txt", "group": "local_stuff", "address": "local/here"}]})");
        Install();
        Initialize();
        LocationList found;
        ASSERT_TRUE(ContentSystem::Locate("remote/big", ResourceType::Any(), found));
        // The asset's first dependency is its bundle. That location carries the URL and the name,
        // hash and size by which the cache knows it.
        bundle_ = found.front()->Dependencies().front();
        url_ = bundle_->InternalId();
        size_ = bundle_->Data()->BundleSize();
        // Noise does not compress, so the bundle must be larger than big.bin alone. The fault
        // positions used below rely on that.
        ASSERT_GT(size_, static_cast<std::int64_t>(kBigSize));
    }

    // The answer comes from the catalog and the cache, so the operation is done on return and
    // needs no Pump.
    std::int64_t DownloadSize(const std::string& key) {
        auto h = ContentSystem::GetDownloadSizeAsync(key);
        EXPECT_TRUE(h.IsDone());
        return h.Result();
    }
    // Looks the bundle up by name, hash and size, so a file left by a failed download does not
    // count.
    bool Cached() const {
        return ContentSystem::Cache().IsCached(bundle_->Data()->BundleName(),
                                               bundle_->Data()->Hash(), size_);
    }
    // Counts the bytes kept from an unfinished download, which a later attempt can build on; zero
    // when there are none.
    std::int64_t Partial() const {
        return ContentSystem::Cache().PartialSize(bundle_->Data()->BundleName(),
                                                  bundle_->Data()->Hash());
    }
    // The last argument turns automatic release off, so the handle is still valid after Pump.
    // Callers read its status and release it themselves.
    OperationHandle Download() {
        auto h = ContentSystem::DownloadDependenciesAsync({"R"}, MergeMode::Union, false);
        Pump(h);
        return h;
    }

    LocationPtr bundle_;
    std::string url_;
    std::int64_t size_ = 0;
};

TEST_F(DownloadsTest, DownloadSizeCountsOnlyWhatIsNotCachedYet) {
    EXPECT_EQ(DownloadSize("local/here"), 0);
    EXPECT_EQ(DownloadSize("remote/big"), size_);
    EXPECT_EQ(DownloadSize("R"), size_);  // two assets, one bundle

    auto h = Download();
    ASSERT_EQ(h.Status(), OperationStatus::Succeeded) << h.ErrorText();
    EXPECT_TRUE(Cached());
    EXPECT_EQ(DownloadSize("remote/big"), 0);
    h.Release();

    // Served from the cache now, without the content host.
    server_->Stop();
    auto note = ContentSystem::LoadAssetAsync<Engine::TextAsset>("remote/note");
    Pump(note);
    ASSERT_EQ(note.Status(), OperationStatus::Succeeded) << note.ErrorText();
    EXPECT_EQ(note.Result()->bytes, "hello from the content host");

    // Clearing by the note's key removes the bundle it shares with big.bin, so the other asset has
    // its full size to download again.
    auto cleared = ContentSystem::ClearDependencyCacheAsync({"remote/note"}, false);
    EXPECT_TRUE(cleared.Result());
    EXPECT_EQ(DownloadSize("remote/big"), size_);
}

TEST_F(DownloadsTest, DependencyDownloadReportsByteProgress) {
    DevServer::Faults slow;
    slow.pathFilter = ".bundle";
    slow.bytesPerSecond = 1 << 20;  // about a quarter of a second for the bundle
    server_->SetFaults(slow);

    // With automatic release on, the handle becomes invalid after its callbacks, so the callback
    // below copies out what the checks need.
    auto h = ContentSystem::DownloadDependenciesAsync({"remote/big"}, MergeMode::Union, true);
    bool sawDone = false, sawResult = false;
    OperationStatus status = OperationStatus::None;
    h.Completed([&](OperationHandle done) {
        sawDone = done.IsDone();
        sawResult = done.Result().has_value();
        status = done.Status();
    });
    std::vector<std::int64_t> bytes;
    // Starts below zero, so the later check fails if no value strictly between 0 and 1 was seen.
    float middle = -1.0f;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Pump would not do here: it asserts that the handle is still valid at the end, and it takes
    // no samples along the way.
    while (!sawDone && std::chrono::steady_clock::now() < end) {
        ContentSystem::Update();
        // The update may have completed and released the operation, after which its status can no
        // longer be read.
        if (!h.IsValid())
            break;
        const DownloadStatus s = h.GetDownloadStatus();
        // The total is known from the catalog, so it is right from the first sample on.
        EXPECT_EQ(s.TotalBytes, size_);
        bytes.push_back(s.DownloadedBytes);
        if (h.PercentComplete() > 0.0f && h.PercentComplete() < 1.0f)
            middle = h.PercentComplete();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(sawDone);
    EXPECT_TRUE(sawResult);
    EXPECT_EQ(status, OperationStatus::Succeeded);
    EXPECT_FALSE(h.IsValid());  // released after its callbacks
    EXPECT_GT(middle, 0.0f);
    // Progress may stand still between two samples but must not go back.
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
    EXPECT_TRUE(
        std::any_of(bytes.begin(), bytes.end(), [&](auto b) { return b > 0 && b < size_; }));
    EXPECT_TRUE(Cached());
}

// Each case breaks one download, checks what the cache kept, then repairs the host and downloads
// again to show that the failure left nothing in the way.
TEST_F(DownloadsTest, BadBytesNeverEnterTheCache) {
    struct Case {
        const char* name;
        DevServer::Faults faults;
        const char* reason;
    };
    // The first two cases use server faults; the last two change the served file itself further
    // down. Each reason is a piece of text the error must contain.
    std::vector<Case> cases(4);
    cases[0] = {"corrupted", {}, "hash"};
    cases[0].faults.corruptOffset = 1000;
    cases[1] = {"truncated", {}, "received"};
    cases[1].faults.truncateTo = size_ / 2;
    cases[2] = {"missing", {}, "HTTP 404"};
    cases[3] = {"too long", {}, "exceeds"};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.faults.pathFilter = ".bundle";
        const std::string file = RemoteFile(Engine::Files::FileName(url_));
        const std::string saved = Engine::Files::ReadAll(file);
        // Held as a string so that the comparisons below look at the text and not at pointers.
        const std::string name = c.name;
        if (name == "missing")
            Engine::Files::Remove(file);
        if (name == "too long")
            Engine::Files::WriteAll(file, saved + std::string(5000, 'x'));
        server_->SetFaults(c.faults);
        auto h = Download();
        EXPECT_EQ(h.Status(), OperationStatus::Failed);
        EXPECT_NE(h.ErrorText().find(url_), std::string::npos) << h.ErrorText();
        EXPECT_NE(h.ErrorText().find(c.reason), std::string::npos) << h.ErrorText();
        EXPECT_FALSE(Cached());
        if (name == "too long")
            EXPECT_LE(Partial(), size_);  // stopped at the size the catalog names
        else
            EXPECT_EQ(Partial(), 0);  // a complete but wrong download is thrown away
        h.Release();

        // Both the faults and the file are put back before the retry, so anything still wrong
        // would come from what the client kept.
        server_->ClearFaults();
        Engine::Files::WriteAll(file, saved);
        auto retry = Download();
        EXPECT_EQ(retry.Status(), OperationStatus::Succeeded) << retry.ErrorText();
        EXPECT_TRUE(Cached());
        retry.Release();
        // Empties the cache, since the next case would otherwise find the bundle there and
        // download nothing.
        ContentSystem::ClearBundleCache();
    }
}

TEST_F(DownloadsTest, AnInterruptedDownloadResumesWhereItStopped) {
    DevServer::Faults cut;
    cut.pathFilter = ".bundle";
    cut.cutAfterBytes = 100000;
    // The fault applies once, so the retry is served in full.
    cut.count = 1;
    server_->SetFaults(cut);
    auto h = Download();
    EXPECT_EQ(h.Status(), OperationStatus::Failed);
    EXPECT_NE(h.ErrorText().find(url_), std::string::npos) << h.ErrorText();
    EXPECT_FALSE(Cached());
    // Some of the 100000 bytes sent may not have arrived before the cut, so the amount kept is
    // bounded and not fixed.
    const std::int64_t kept = Partial();
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 100000);
    // Bytes already kept are subtracted: if 100000 were kept, size_ - 100000 would remain.
    EXPECT_EQ(DownloadSize("remote/big"), size_ - kept);
    h.Release();

    // The counter includes the first attempt, so the retry is measured as a difference.
    const std::int64_t servedBefore = server_->BytesServed();
    auto retry = Download();
    ASSERT_EQ(retry.Status(), OperationStatus::Succeeded) << retry.ErrorText();
    EXPECT_EQ(server_->RangeRequestCount(), 1);
    EXPECT_EQ(server_->BytesServed() - servedBefore, size_ - kept);  // only the rest came again
    EXPECT_TRUE(Cached());
    // Hashing the finished file shows that the two parts were joined at the right place.
    EXPECT_EQ(Sha256HexOfFile(ContentSystem::Cache().CachedPath(bundle_->Data()->BundleName(),
                                                                bundle_->Data()->Hash())),
              bundle_->Data()->Hash());
}

TEST_F(DownloadsTest, ManyDownloadsRunAtOnceAndShareWork) {
    // The same bundle asked for twice downloads once.
    auto a = ContentSystem::DownloadDependenciesAsync({"remote/big"}, MergeMode::Union, false);
    // The keys differ but lead to one bundle, and this request is made before any update has run,
    // while the first is still pending.
    auto b = ContentSystem::DownloadDependenciesAsync({"remote/note"}, MergeMode::Union, false);
    Pump(a);
    Pump(b);
    EXPECT_EQ(a.Status(), OperationStatus::Succeeded) << a.ErrorText();
    EXPECT_EQ(b.Status(), OperationStatus::Succeeded) << b.ErrorText();
    EXPECT_EQ(server_->RequestCount(), 1);
}

}  // namespace
}  // namespace Nexil::Testing
