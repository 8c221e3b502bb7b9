// The content system against its floors, measured in the same run:
//   downloading 200 remote bundles of 256 KiB from a loopback server through the content
//   system (range-capable download to a .part, size and SHA-256 check, rename, open), beside
//   fetching the same URLs with a bare libcurl multi loop into memory;
//   loading 1,000 text assets from local bundles (asynchronous and sync providers), beside
//   reading the same entries with libzip directly.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zip.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/core/StateReset.h"
#include "framework/assets/SyncAssets.h"
#include "tools/devserver/ContentServer.h"
#include "tools/pack/ContentPacker.h"

namespace {

using namespace Engine::Content;
using Engine::Files::Join;
using Engine::Files::WriteAll;

// This count also sets how many remote groups the fixture declares, one for each payload file.
constexpr int kBundles = 200;
constexpr std::size_t kBundleBytes = 256 * 1024;
// Must divide evenly by kTextGroups: 1000 / 10 gives 100 texts per group. A remainder would be
// dropped when the files are written, and the later checks against kTexts would fail.
constexpr int kTexts = 1000;
constexpr int kTextGroups = 10;

// Returns the same bytes for the same seed, so runs are repeatable. Pseudo-random bytes barely
// compress, which keeps a packed bundle close to its payload size.
std::string Noise(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::mt19937 rng(seed);
    for (char& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Content built once per run: 200 remote bundles and 1,000 texts in local bundles.
struct World {
    std::string root;
    // Held by pointer because it can be created only after packing has produced the directory it
    // serves.
    std::unique_ptr<Nexil::DevServer::ContentServer> server;
    std::vector<std::string> remoteUrls;
    std::vector<std::string> localBundles;  // for the libzip floor
    // Parallel to localBundles: localEntries[b] holds the entry names of the archive at
    // localBundles[b].
    std::vector<std::vector<std::string>> localEntries;

    // The order matters: sources and pack file first, then packing, then the server over the
    // packed output, and last the settings, which need both the server's URL and the public key.
    World() {
        Engine::Log::EnableStderr(false);
        root = (std::filesystem::temp_directory_path() /
                ("nexil-bench-content-" + std::to_string(getpid())))
                   .string();
        Engine::Files::RemoveAll(root);
        const std::string src = Join(root, "src");
        std::string groups, entries;
        for (int i = 0; i < kBundles; ++i) {
            // Each payload is 262,144 - 512 = 261,632 bytes, a little under the nominal bundle
            // size. Seeding with i gives every file different content.
            WriteAll(Join(src, "Assets/Remote/r" + std::to_string(i) + ".bin"),
                     Noise(kBundleBytes - 512, i));
            // One group per file gives one bundle per file, and the shared remote label lets a
            // single download request name them all.
            groups += "{\"name\": \"remote" + std::to_string(i) +
                      "\", \"local\": false, \"labels\": [\"remote\"]},";
            entries += "{\"path\": \"Assets/Remote/r" + std::to_string(i) +
                       ".bin\", \"group\": \"remote" + std::to_string(i) + "\"},";
        }
        for (int g = 0; g < kTextGroups; ++g) {
            // The two families of groups differ in the sync setting and in the label, and
            // LoadTexts uses the label to pick one family.
            groups += "{\"name\": \"texts" + std::to_string(g) +
                      "\", \"sync\": false, \"labels\": [\"async\"]},";
            groups += "{\"name\": \"synctexts" + std::to_string(g) + "\", \"labels\": [\"sync\"]},";
            entries += "{\"path\": \"Assets/Texts/" + std::to_string(g) + "\", \"group\": \"texts" +
                       std::to_string(g) + "\"},";
            entries += "{\"path\": \"Assets/SyncTexts/" + std::to_string(g) +
                       "\", \"group\": \"synctexts" + std::to_string(g) + "\"},";
            for (int i = 0; i < kTexts / kTextGroups; ++i) {
                // Lengths vary within a group: i = 0 gives 7 + 200 = 207 characters and i = 99
                // gives 8 + 299 = 307. The same text goes to both trees, so both provider kinds
                // load equal content.
                const std::string text =
                    "line " + std::to_string(i) + " " + std::string(200 + i, 'x');
                WriteAll(Join(src, "Assets/Texts/" + std::to_string(g) + "/t" + std::to_string(i) +
                                       ".txt"),
                         text);
                WriteAll(Join(src, "Assets/SyncTexts/" + std::to_string(g) + "/t" +
                                       std::to_string(i) + ".txt"),
                         text);
            }
        }
        // Every appended object ends with a comma, and JSON allows none before the closing
        // bracket. Both strings are non-empty here because the loops above ran.
        groups.pop_back();
        entries.pop_back();
        WriteAll(Join(root, "pack.json"),
                 "{\"version\": 1, \"groups\": [" + groups + "], \"entries\": [" + entries + "]}");
        const std::string pem = CatalogSignature::GeneratePrivateKeyPem();
        WriteAll(Join(root, "key.pem"), pem);
        Nexil::Pack::PackOptions o;
        o.sourceDir = src;
        o.packFile = Join(root, "pack.json");
        o.outDir = Join(root, "out");
        o.signingKeyPath = Join(root, "key.pem");
        const auto result = Nexil::Pack::BuildContent(o);

        server = std::make_unique<Nexil::DevServer::ContentServer>(Join(root, "out/remote"));
        server->Start();
        Engine::Application::SetAppPath(Join(root, "out/app"));
        Engine::Application::SetPersistentDataPath(Join(root, "persistent"));
        // Written after Start() because the text embeds the server's base URL.
        WriteAll(Join(root, "out/app/settings.json"),
                 "{\"content\": {\"remoteLoadPath\": \"" + server->BaseUrl() +
                     "/Android\", \"publicKey\": \"" + result.publicKey +
                     "\", \"progressLine\": false}}");
        // The extension filter leaves other published files out, so the libcurl floor fetches
        // bundles alone.
        for (const std::string& f : Engine::Files::List(Join(root, "out/remote/Android")))
            if (Engine::Files::Extension(f) == ".bundle")
                remoteUrls.push_back(server->BaseUrl() + "/Android/" + f);
        for (const std::string& f : Engine::Files::List(Join(root, "out/app/content/Android"))) {
            // rfind with position 0 is a prefix test: a name starting with texts3 passes, while
            // one starting with synctexts3 is skipped.
            if (f.rfind("texts", 0) != 0)
                continue;
            localBundles.push_back(Join(root, "out/app/content/Android/" + f));
            std::vector<std::string> names;
            // The names are gathered once here so that the timed libzip loop does not have to list
            // the archive.
            zip_t* z = zip_open(localBundles.back().c_str(), ZIP_RDONLY, nullptr);
            for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
                names.emplace_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
            // Closes the archive without writing anything back, which suits a read-only open.
            zip_discard(z);
            localEntries.push_back(std::move(names));
        }
    }
    ~World() {
        // The content system is reset while the server and files still exist; then the server
        // stops, and only then is its directory removed.
        Engine::StateReset::ResetAll();
        server->Stop();
        Engine::Files::RemoveAll(root);
    }
    // The first benchmark to call this pays for the build, before its timed loop starts. The
    // others reuse the same files and server.
    static World& Get() {
        static World world;
        return world;
    }
};

// Gives each benchmark call a freshly reset content system. The providers are registered before
// Initialize so that they are known when it runs.
void StartContent() {
    Engine::Content::ContentSystem::Reset();
    Nexil::SyncAssets::RegisterProviders();
    // Nothing here waits for the initialisation; the Pump call of the next operation drives
    // Update.
    ContentSystem::Initialize().Release();
}

// Drives an operation to its end on the calling thread. The short sleep avoids a busy loop but
// adds to the measured time, since it also follows the update that completes the handle. A handle
// that is already done returns at once.
void Pump(const OperationHandle& h) {
    while (!h.IsDone()) {
        ContentSystem::Update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_Download200Bundles_ContentSystem(benchmark::State& state) {
    World& w = World::Get();
    StartContent();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, later iterations would find the bundles in the cache and have nothing to
        // download. It is paused out of the timing.
        ContentSystem::ClearBundleCache();
        state.ResumeTiming();
        auto h = ContentSystem::DownloadDependenciesAsync({"remote"}, MergeMode::Union, false);
        Pump(h);
        if (h.Status() != OperationStatus::Succeeded)
            state.SkipWithError(h.ErrorText().c_str());
        bytes += h.GetDownloadStatus().TotalBytes;
        // Released after the last read of the status, error text and byte total.
        h.Release();
    }
    state.SetBytesProcessed(bytes);
    state.counters["bundles"] = static_cast<double>(w.remoteUrls.size());
    // The server is shared by both download benchmarks, so this is its own counter rather than a
    // sum kept here. Dividing by 1 << 20, or 1,048,576, converts bytes to MiB.
    state.counters["served_MiB"] = static_cast<double>(w.server->BytesServed()) / (1 << 20);
}

// Write callback for libcurl: it adds the size of each chunk to the counter passed as
// CURLOPT_WRITEDATA and drops the data.
std::size_t Discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    // libcurl treats any other return value as a write error and aborts the transfer.
    return size * count;
}

void BM_Download200Bundles_BareCurlMulti(benchmark::State& state) {
    World& w = World::Get();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Kept across iterations, so libcurl can reuse the connections in its pool.
    CURLM* multi = curl_multi_init();
    constexpr std::size_t kInFlight = 8;  // as the content system's default
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Transfers hold a pointer to total, so it must outlive them. The loop below drains every
        // transfer before the iteration ends.
        std::size_t total = 0;
        std::size_t next = 0;
        // Takes the next URL and advances the index. Callers must first check that next is below
        // the number of URLs.
        auto add = [&] {
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, w.remoteUrls[next++].c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Discard);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &total);
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_multi_add_handle(multi, e);
        };
        // Keep a fixed number of transfers in flight, adding the next as one finishes.
        while (next < w.remoteUrls.size() && next < kInFlight)
            add();
        // Starts at 1 so that the loop is entered even when all URLs were already added; the first
        // perform call replaces it with the real count.
        int running = 1;
        while (running || next < w.remoteUrls.size()) {
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    curl_multi_remove_handle(multi, msg->easy_handle);
                    curl_easy_cleanup(msg->easy_handle);
                    if (next < w.remoteUrls.size()) {
                        add();
                        // The count from the last perform call does not include the transfer just
                        // added. If running were 0 and next had just reached 200, the loop would
                        // end with that transfer unfinished.
                        ++running;
                    }
                }
            }
            // Waits up to 100 ms for socket activity instead of spinning, and is skipped once
            // nothing is in flight.
            if (running)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        bytes += static_cast<std::int64_t>(total);
    }
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(bytes);
    state.counters["served_MiB"] = static_cast<double>(w.server->BytesServed()) / (1 << 20);
}

// Shared body of the two provider benchmarks; the label selects which family of text groups is
// loaded.
void LoadTexts(benchmark::State& state, const char* label) {
    World::Get();
    StartContent();
    Nexil::SyncAssets::InitDone();
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto h = ContentSystem::LoadAssetsAsync<Engine::TextAsset>({label}, {}, MergeMode::Union);
        Pump(h);
        // Read before Release, and overwritten each time, so the check after the loop covers the
        // last iteration.
        loaded = h.Result().size();
        h.Release();  // the bundles close: every iteration opens them again
    }
    if (loaded != kTexts)
        state.SkipWithError("not every text loaded");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTexts);
}

void BM_Load1000Texts_AsyncProviders(benchmark::State& state) {
    LoadTexts(state, "async");
}
void BM_Load1000Texts_SyncProviders(benchmark::State& state) {
    LoadTexts(state, "sync");
}

void BM_Load1000Texts_Libzip(benchmark::State& state) {
    World& w = World::Get();
    std::size_t loaded = 0;
    for (auto _ : state) {
        loaded = 0;
        for (std::size_t b = 0; b < w.localBundles.size(); ++b) {
            // Archives are reopened in each iteration to match LoadTexts, whose release closes its
            // bundles.
            zip_t* z = zip_open(w.localBundles[b].c_str(), ZIP_RDONLY, nullptr);
            for (const std::string& name : w.localEntries[b]) {
                zip_stat_t st;
                // The uncompressed size sizes the buffer, so one read can take the whole entry.
                zip_stat(z, name.c_str(), 0, &st);
                std::string bytes(st.size, '\0');
                zip_file_t* f = zip_fopen(z, name.c_str(), 0);
                zip_fread(f, bytes.data(), bytes.size());
                zip_fclose(f);
                benchmark::DoNotOptimize(bytes.data());
                ++loaded;
            }
            zip_discard(z);
        }
    }
    if (loaded != kTexts)
        state.SkipWithError("not every text read");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTexts);
}

// Wall time is used because much of a download is spent waiting, which CPU time would miss. Five
// iterations of 200 nominal 256 KiB bundles move about 250 MiB.
BENCHMARK(BM_Download200Bundles_ContentSystem)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_Download200Bundles_BareCurlMulti)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
// Pump sleeps between updates, so wall time is what reflects the wait for the loads.
BENCHMARK(BM_Load1000Texts_AsyncProviders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load1000Texts_SyncProviders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load1000Texts_Libzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
