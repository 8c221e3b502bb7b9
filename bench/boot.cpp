// The demo game's boot: from the host component's creation to InitPipeLineNotify, with the
// demo's scripts (scrambled, in local bundles) downloaded-checked, preloaded and handed over,
// beside the floor of compiling the same scripts from memory with plain luaL_loadbuffer.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/core/StateReset.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "framework/lua/LuaAdapter.h"
#include "framework/lua/LuaHostRegistration.h"
#include "tools/pack/ContentPacker.h"

namespace {

namespace fs = std::filesystem;
using Engine::Files::Join;
using Engine::Files::WriteAll;

// Fixed key material for the benchmark's own content (not the demo's settings).
constexpr const char* kScramble =
    R"("keyText": "nexil-bench-key-1", "keySuffix": "0123456789abcdefghijk", "cap": 3, "addend": 424242)";

// The callback is assigned before either Init call, so it is in place whichever of them leads to
// it. It stores its argument in the global booted, which the frame loop polls. If it receives
// false, booted == true stays false and the loop runs to its frame limit.
constexpr const char* kBootstrap = R"(
Nexil.LuaAdapter.InitPipeLineNotify = function(ok) booted = ok end
Nexil.LuaAdapter.InitLuaEventBridage()
Nexil.LuaAdapter.InitAssetPipeline()
)";

// Fixture shared by both benchmarks: it packs the scripts into an app directory for the full boot
// and keeps the same sources in memory for the floor.
struct BootWorld {
    std::string root, app;
    std::vector<std::string> scripts;  // plain sources, for the floor

    BootWorld() {
        Engine::Log::EnableStderr(false);
        root =
            (fs::temp_directory_path() / ("nexil-bench-boot-" + std::to_string(getpid()))).string();
        Engine::Files::RemoveAll(root);
        const std::string src = Join(root, "src");
        const std::string demo =
            std::string(NEXIL_SOURCE_DIR) + "/examples/demo/content/Assets/LuaSrc";
        for (const auto& entry : fs::recursive_directory_iterator(demo)) {
            if (entry.is_regular_file() && entry.path().extension() == ".lua") {
                // The path relative to the demo folder keeps subfolders, so a/b.lua is written as
                // Assets/LuaSrc/a/b.lua under src.
                const std::string relative = fs::relative(entry.path(), demo).string();
                const std::string text = Engine::Files::ReadAll(entry.path().string());
                WriteAll(Join(src, "Assets/LuaSrc/" + relative), text);
                scripts.push_back(text);
            }
        }
        // The pipeline's other code keys, as the demo's generated content provides them.
        for (const char* stub : {"mobdebug.lua", "minimal_bundle_list.lua",
                                 "battle/server/BattleServer.lua", "data/proto_define.lua"}) {
            // Each stub is a complete chunk returning an empty table. It is also added to scripts,
            // so the floor compiles as many sources as were written for packing.
            WriteAll(Join(src, std::string("Assets/LuaSrc/") + stub), "return {}");
            scripts.emplace_back("return {}");
        }
        // The one group is local, so the scripts end up in the app output that is copied below.
        WriteAll(Join(root, "pack.json"), R"({"version": 1, "platform": "Android",
            "groups": [{"name": "luascripts_assets_framework", "local": true}],
            "entries": [{"path": "Assets/LuaSrc", "group": "luascripts_assets_framework"}]})");
        const std::string pem = Engine::Content::CatalogSignature::GeneratePrivateKeyPem();
        WriteAll(Join(root, "key.pem"), pem);
        // The same kScramble text goes into the packer's settings here and the app's settings
        // below. The two must match for the loader to read what the packer wrote.
        const std::string settings =
            std::string(R"({"scripts": {"scramble": {)") + kScramble + "}}}";
        WriteAll(Join(root, "pack-settings.json"), settings);
        Nexil::Pack::PackOptions o;
        o.sourceDir = src;
        o.packFile = Join(root, "pack.json");
        o.outDir = Join(root, "out");
        o.signingKeyPath = Join(root, "key.pem");
        o.settingsPath = Join(root, "pack-settings.json");
        // Packing has to come before the app settings are written, because they embed the public
        // key it returns.
        const auto packed = Nexil::Pack::BuildContent(o);

        app = Join(root, "app");
        fs::copy(Join(root, "out/app"), app, fs::copy_options::recursive);
        WriteAll(
            Join(app, "settings.json"),
            std::string(
                R"({"content": {"remoteLoadPath": "http://127.0.0.1:9/none", "publicKey": ")") +
                packed.publicKey + R"(", "progressLine": false}, "scripts": {"scramble": {)" +
                kScramble + "}}}");
        // Leaves the flag nil, which is not equal to true, so a poll made before the callback
        // reads false.
        WriteAll(Join(app, "resources/builtin_const.lua.txt"), "booted = nil\n");
        WriteAll(Join(app, "resources/bootstrap.lua.txt"), kBootstrap);
    }
    ~BootWorld() { Engine::Files::RemoveAll(root); }
    // Built on the first call. Both benchmarks call this before their timed loop, so packing is
    // not part of the figures.
    static BootWorld& Get() {
        static BootWorld world;
        return world;
    }
};

void BM_DemoBootToInitPipeLineNotify(benchmark::State& state) {
    BootWorld& w = BootWorld::Get();
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Each iteration starts from reset state, and the paths and host registration are then set
        // up again.
        Engine::StateReset::ResetAll();
        Engine::Log::EnableStderr(false);
        Engine::Application::SetAppPath(w.app);
        Engine::Application::SetPersistentDataPath(Join(w.root, "persistent"));
        Nexil::RegisterLuaHost();
        bool booted = false;
        {
            // The inner scope destroys the runtime before the next iteration's ResetAll.
            Engine::Runtime runtime;
            Engine::Content::ContentSystem::Attach(runtime.loop());
            Engine::SceneObject::Create("LuaAdapter").AddComponent<Nexil::LuaAdapter>();
            // The frame limit turns a stalled boot into an error instead of an endless loop.
            for (int i = 0; i < 10000 && !booted; ++i) {
                runtime.RunFrame();
                ++frames;
                // The environment pointer can still be null in early frames, so the poll waits for
                // it.
                if (auto* vm = Nexil::LuaAdapter::GetLuaEnv()) {
                    // Comparing with true in Lua yields a boolean even while the flag is nil. This
                    // small chunk runs once a frame and its cost is part of the measured time.
                    auto r = vm->DoString("return booted == true", "bench");
                    booted = !r.empty() && r.front().AsBool();
                }
            }
            runtime.Shutdown();
        }
        if (!booted) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the boot did not reach InitPipeLineNotify(true)");
            break;
        }
    }
    // kAvgIterations divides the sum by the iteration count: 300 frames over 10 boots would report
    // 30.
    state.counters["frames_per_boot"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["scripts"] = static_cast<double>(w.scripts.size());
}
BENCHMARK(BM_DemoBootToInitPipeLineNotify)->Unit(benchmark::kMillisecond);

// Chunks are compiled but not run, so the state needs no standard libraries. A new state in each
// iteration keeps earlier chunks from piling up.
void BM_FloorLoadBufferFromMemory(benchmark::State& state) {
    BootWorld& w = BootWorld::Get();
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        for (const std::string& s : w.scripts) {
            if (luaL_loadbuffer(L, s.data(), s.size(), "script") != LUA_OK) {
                state.SkipWithError(lua_tostring(L, -1));
            }
            // luaL_loadbuffer leaves one value either way, the compiled function or an error
            // message, so one pop balances both outcomes.
            lua_pop(L, 1);
        }
        lua_close(L);
    }
    state.counters["scripts"] = static_cast<double>(w.scripts.size());
}
BENCHMARK(BM_FloorLoadBufferFromMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
