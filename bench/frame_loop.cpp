// One frame of the scene with 10,000 objects whose component has a no-op Update, beside the
// floor: the same no-op called through a plain vector of function pointers (and of virtual
// calls), measured in the same run.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace {

constexpr int kObjects = 10000;

struct NoOpUpdate : Engine::Component {
    void Update() override {}
};

// Objects without a per-frame override, so only the listed ones cost anything.
struct Idle : Engine::Component {};

void Populate() {
    for (int i = 0; i < kObjects; ++i) {
        auto& o = Engine::SceneObject::Create("obj");
        o.AddComponent<NoOpUpdate>();
        o.AddComponent<Idle>();
    }
}

void BM_SceneFrame(benchmark::State& state) {
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    {
        Engine::Runtime runtime;
        Populate();
        runtime.RunFrame();  // Start phase
        for (auto _ : state)
            runtime.RunFrame();
        runtime.Shutdown();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SceneFrame);

void BM_SceneUpdatePhase(benchmark::State& state) {
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    Populate();
    Engine::World::RunStart();
    for (auto _ : state)
        Engine::World::RunUpdate();
    state.SetItemsProcessed(state.iterations() * kObjects);
    Engine::StateReset::ResetAll();
}
BENCHMARK(BM_SceneUpdatePhase);

void BM_EmptyFrame(benchmark::State& state) {
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    {
        Engine::Runtime runtime;
        for (auto _ : state)
            runtime.RunFrame();
        runtime.Shutdown();
    }
}
BENCHMARK(BM_EmptyFrame);

// The same component objects called through a plain vector: what the scene's list machinery
// adds on top of the calls themselves (memory layout is the same).
void BM_FloorSameComponentsPlainVector(benchmark::State& state) {
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    Populate();
    std::vector<Engine::Component*> calls;
    for (auto* c : Engine::SceneObject::FindObjectsOfType<NoOpUpdate>())
        calls.push_back(c);
    benchmark::DoNotOptimize(calls.data());
    for (auto _ : state)
        for (Engine::Component* c : calls)
            c->Update();
    state.SetItemsProcessed(state.iterations() * kObjects);
    Engine::StateReset::ResetAll();
}
BENCHMARK(BM_FloorSameComponentsPlainVector);

[[gnu::noinline]] void NoOp() {
    benchmark::ClobberMemory();
}

void BM_FloorFunctionPointers(benchmark::State& state) {
    std::vector<void (*)()> calls(kObjects, &NoOp);
    benchmark::DoNotOptimize(calls.data());
    for (auto _ : state)
        for (auto call : calls)
            call();
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_FloorFunctionPointers);

struct Base {
    virtual ~Base() = default;
    virtual void Tick() {}
};
struct Derived : Base {
    [[gnu::noinline]] void Tick() override { benchmark::ClobberMemory(); }
};

void BM_FloorVirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<Base>> owned;
    std::vector<Base*> calls;
    for (int i = 0; i < kObjects; ++i) {
        owned.push_back(std::make_unique<Derived>());
        calls.push_back(owned.back().get());
    }
    benchmark::DoNotOptimize(calls.data());
    for (auto _ : state)
        for (Base* b : calls) {
            benchmark::DoNotOptimize(b);  // no devirtualisation: the type is unknown here too
            b->Tick();
        }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_FloorVirtualCalls);

}  // namespace

BENCHMARK_MAIN();
