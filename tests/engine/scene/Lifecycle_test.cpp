// Lifecycle moments as a recorded event list, through the real frame loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Events = std::vector<std::string>;

// Drives components through whole frames and compares the exact sequence of their callbacks. Probe
// writes an entry per callback into this shared list and can run a hook that changes the scene in
// the middle of a frame; UpdateOnly and Faulty are variants with a single callback and with
// throwing ones. A test sets up objects, calls RunFrame on the fixture's Runtime and collects the
// entries with Take, which also empties the list, so an expectation covers only what happened
// since the last Take.
Events gEvents;

// Records every moment as "<label>.<Moment>"; `hook` runs after recording.
struct Probe : Component {
    static inline std::string nextLabel;  // so that even Awake records the label
    // Consumed while the component is constructed and reset to empty, so one label serves one
    // probe; a later probe added without a label falls back to its object's name in Rec.
    std::string label = std::exchange(nextLabel, {});
    std::function<void(Probe&, const std::string&)> hook;

    // A hook that triggers another moment of the same probe re-enters Rec, so the hooks in the
    // tests check the moment name before they act.
    void Rec(const std::string& moment) {
        gEvents.push_back((label.empty() ? name() : label) + "." + moment);
        if (hook)
            hook(*this, moment);
    }
    void Awake() override { Rec("Awake"); }
    void OnEnable() override { Rec("OnEnable"); }
    void Start() override { Rec("Start"); }
    void FixedUpdate() override { Rec("FixedUpdate"); }
    void Update() override { Rec("Update"); }
    void LateUpdate() override { Rec("LateUpdate"); }
    void OnDisable() override { Rec("OnDisable"); }
    void OnDestroy() override { Rec("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Rec(paused ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationQuit() override { Rec("Quit"); }
};

// Only Update: must not show up in the other per-phase lists.
struct UpdateOnly : Component {
    void Update() override { gEvents.push_back(name() + ".Update"); }
};

// Throws from Awake and Update, after recording them.
struct Faulty : Probe {
    // Replaces Probe's version; the moments not overridden here are inherited and still recorded,
    // which shows what runs after an exception.
    void Awake() override {
        Rec("Awake");
        throw std::runtime_error("boom in Awake");
    }
    void Update() override {
        Rec("Update");
        throw 42;  // not even a std::exception
    }
};

class LifecycleTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        gEvents.clear();
        // One fixed step per simulated 60 fps frame keeps the event lists exact.
        Time::fixedDeltaTime = 1.0f / 60.0f;
        runtime_.emplace();
    }
    void TearDown() override {
        runtime_.reset();
        EngineFixture::TearDown();
    }
    Events Take() {
        Events e;
        e.swap(gEvents);
        return e;
    }
    // The label has to be in place before AddComponent, since the new probe takes it during
    // construction and Awake already records with it.
    Probe& AddProbe(SceneObject& o, std::string label = {}) {
        Probe::nextLabel = std::move(label);
        return o.AddComponent<Probe>();
    }
    std::optional<Runtime> runtime_;
};

TEST_F(LifecycleTest, MomentsRunInOrderAcrossFrames) {
    auto& a = SceneObject::Create("A");
    AddProbe(a);  // Awake and OnEnable happen inside AddComponent
    EXPECT_THAT(Take(), ElementsAre("A.Awake", "A.OnEnable"));

    // Start comes in the first frame, ahead of FixedUpdate, and only once; with one fixed step per
    // frame the next frame yields three entries.
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("A.FixedUpdate", "A.Update", "A.LateUpdate"));

    // Only the moments a class overrides put it into the per-phase lists.
    const ComponentType& updateOnly = ComponentRegistry::TypeOf<UpdateOnly>();
    EXPECT_TRUE(updateOnly.Overrides(TickList::Update));
    EXPECT_FALSE(updateOnly.Overrides(TickList::FixedUpdate));
    EXPECT_FALSE(updateOnly.Overrides(TickList::LateUpdate));
    EXPECT_TRUE(ComponentRegistry::TypeOf<Probe>().Overrides(TickList::ApplicationQuit));
    auto& b = SceneObject::Create("B");
    b.AddComponent<UpdateOnly>();
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("A.FixedUpdate", "A.Update", "B.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, InactiveParentDefersAwakeUntilActivation) {
    auto& parent = SceneObject::Create("P");
    parent.SetActive(false);
    auto& child = SceneObject::Create("C");
    child.node().SetParent(&parent.node());
    AddProbe(child);
    EXPECT_FALSE(child.activeInHierarchy());
    runtime_->RunFrame();
    EXPECT_TRUE(Take().empty());

    // Activating the parent wakes the child within the call itself; no frame is needed before the
    // entries appear.
    parent.SetActive(true);
    EXPECT_THAT(Take(), ElementsAre("C.Awake", "C.OnEnable"));
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("C.Start", "C.FixedUpdate", "C.Update", "C.LateUpdate"));

    parent.SetActive(false);
    EXPECT_THAT(Take(), ElementsAre("C.OnDisable"));
    runtime_->RunFrame();
    EXPECT_TRUE(Take().empty());
    parent.SetActive(true);  // no second Awake or Start
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("C.OnEnable", "C.FixedUpdate", "C.Update", "C.LateUpdate"));

    // Destroying a never-awoken component runs neither OnDisable nor OnDestroy.
    parent.SetActive(false);
    auto& late = SceneObject::Create("L");
    late.node().SetParent(&parent.node());
    AddProbe(late);
    // Discards the C.OnDisable caused by deactivating the parent, so that an empty list afterwards
    // speaks for L alone.
    Take();
    Object::DestroyImmediate(&late);
    EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, StartWaitsUntilTheComponentIsEnabled) {
    auto& a = SceneObject::Create("A");
    Probe& p = AddProbe(a);
    // Awake and OnEnable have already run inside AddProbe; disabling before the first frame holds
    // back Start and the per-frame moments.
    p.SetEnabled(false);
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("A.Awake", "A.OnEnable", "A.OnDisable"));
    p.SetEnabled(true);
    runtime_->RunFrame();
    EXPECT_THAT(Take(),
                ElementsAre("A.OnEnable", "A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"));
}

TEST_F(LifecycleTest, ChangesDuringAFrameAreSafe) {
    auto& a = SceneObject::Create("A");
    auto& b = SceneObject::Create("B");
    Probe& pa = AddProbe(a);
    Probe& pb = AddProbe(b);
    runtime_->RunFrame();
    Take();

    // A's Update disables B (after A in the list), adds a component to itself and creates
    // a new object.
    pa.hook = [&](Probe& self, const std::string& m) {
        if (m != "Update")
            return;
        self.hook = nullptr;
        pb.SetEnabled(false);
        AddProbe(self.sceneObject(), "A2");
        AddProbe(SceneObject::Create("N"));
    };
    runtime_->RunFrame();
    // B loses its Update and LateUpdate in this very frame. A2 and N wake at once but get no
    // LateUpdate, because their Start waits for the next frame.
    EXPECT_THAT(Take(),
                ElementsAre("A.FixedUpdate", "B.FixedUpdate", "A.Update", "B.OnDisable", "A2.Awake",
                            "A2.OnEnable", "N.Awake", "N.OnEnable", "A.LateUpdate"));
    pb.SetEnabled(true);
    runtime_->RunFrame();
    // B is not started again and keeps its place between A and A2, although it was enabled after
    // A2 was added.
    EXPECT_THAT(Take(), ElementsAre("B.OnEnable", "A2.Start", "N.Start", "A.FixedUpdate",
                                    "B.FixedUpdate", "A2.FixedUpdate", "N.FixedUpdate", "A.Update",
                                    "B.Update", "A2.Update", "N.Update", "A.LateUpdate",
                                    "B.LateUpdate", "A2.LateUpdate", "N.LateUpdate"));
}

TEST_F(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrameAndTakesChildren) {
    auto& parent = SceneObject::Create("P");
    auto& child = SceneObject::Create("C");
    child.node().SetParent(&parent.node());
    Probe& pp = AddProbe(parent);
    AddProbe(child);
    runtime_->RunFrame();
    Take();
    // A Ref does not keep its object alive: it compares equal to null once the object is
    // destroyed, and access through it then throws.
    Ref<SceneObject> parentRef(parent), childRef(child);
    Ref<Probe> probeRef(pp);

    pp.hook = [](Probe& self, const std::string& m) {
        if (m == "Update")
            Object::Destroy(&self.sceneObject());
    };
    runtime_->RunFrame();
    // Destroy is called in P's Update, yet the whole tree finishes the frame, C.Update included.
    // Teardown then goes parent first, with both OnDisable calls before the first OnDestroy.
    EXPECT_THAT(Take(), ElementsAre("P.FixedUpdate", "C.FixedUpdate", "P.Update", "C.Update",
                                    "P.LateUpdate", "C.LateUpdate", "P.OnDisable", "C.OnDisable",
                                    "P.OnDestroy", "C.OnDestroy"));
    EXPECT_TRUE(parentRef == nullptr);
    EXPECT_TRUE(childRef == nullptr);
    EXPECT_TRUE(probeRef == nullptr);
    EXPECT_EQ(SceneObject::Find("C"), nullptr);
    EXPECT_EQ(World::ObjectCount(), 0u);
    EXPECT_THROW(probeRef->label, MissingReferenceError);
    runtime_->RunFrame();
    EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, DestroyImmediateRunsAtOnceEvenFromTheDyingComponent) {
    auto& a = SceneObject::Create("A");
    auto& b = SceneObject::Create("B");
    Probe& pa = AddProbe(a);
    AddProbe(b);
    runtime_->RunFrame();
    Take();
    Ref<SceneObject> aRef(a);

    pa.hook = [&](Probe& self, const std::string& m) {
        // DestroyImmediate below records OnDisable and OnDestroy on this same probe, which calls
        // the hook again; this check ends those nested calls.
        if (m != "Update")
            return;
        Object::DestroyImmediate(&self.sceneObject());
        // Still safe to touch our own members: the memory lives until the end of the frame.
        self.label = "A(dead)";
        gEvents.push_back(aRef == nullptr ? "A is null" : "A is alive");
    };
    runtime_->RunFrame();
    // A LateUpdate of the destroyed probe would show up as A(dead).LateUpdate; its absence proves
    // that the probe dropped out of the rest of the frame, while B carries on.
    EXPECT_THAT(Take(), ElementsAre("A.FixedUpdate", "B.FixedUpdate", "A.Update", "A.OnDisable",
                                    "A.OnDestroy", "A is null", "B.Update", "B.LateUpdate"));

    // A single component, immediately and deferred.
    Probe& extra = AddProbe(b, "X");
    Take();
    Object::DestroyImmediate(&extra);
    EXPECT_THAT(Take(), ElementsAre("X.OnDisable", "X.OnDestroy"));
    EXPECT_EQ(b.GetComponents<Probe>().size(), 1u);
    Probe* remaining = b.GetComponent<Probe>();
    Object::Destroy(remaining);
    EXPECT_EQ(b.GetComponent<Probe>(), remaining);  // until the end of the frame
    runtime_->RunFrame();
    EXPECT_THAT(Take(), ElementsAre("B.FixedUpdate", "B.Update", "B.LateUpdate", "B.OnDisable",
                                    "B.OnDestroy"));
    EXPECT_EQ(b.GetComponent<Probe>(), nullptr);
    EXPECT_TRUE(Ref<SceneObject>(b) != nullptr);
}

TEST_F(LifecycleTest, ExceptionsAreLoggedWithTheObjectNameAndTheFrameGoesOn) {
    std::vector<std::pair<LogType, std::string>> logged;
    Log::AddListener(
        [&](const std::string& m, const std::string&, LogType t) { logged.emplace_back(t, m); });
    auto& bad = SceneObject::Create("Bad");
    auto& good = SceneObject::Create("Good");
    bad.AddComponent<Faulty>();
    AddProbe(good);
    runtime_->RunFrame();
    // Bad goes on to OnEnable, Start and the frame phases after its Awake threw, and Good, which
    // follows it in each phase, misses nothing.
    EXPECT_THAT(Take(),
                ElementsAre("Bad.Awake", "Bad.OnEnable", "Good.Awake", "Good.OnEnable", "Bad.Start",
                            "Good.Start", "Bad.FixedUpdate", "Good.FixedUpdate", "Bad.Update",
                            "Good.Update", "Bad.LateUpdate", "Good.LateUpdate"));
    ASSERT_EQ(logged.size(), 2u);
    for (auto& [type, message] : logged) {
        EXPECT_EQ(type, LogType::Exception);
        EXPECT_THAT(message, HasSubstr("\"Bad\""));
    }
    EXPECT_THAT(logged[0].second, HasSubstr("boom in Awake"));
    EXPECT_THAT(logged[1].second, HasSubstr("Update"));
    // The thrown int has no what(), so the message can only give a fixed text along with the
    // object and the moment.
    EXPECT_THAT(logged[1].second, HasSubstr("unknown exception"));
}

TEST_F(LifecycleTest, PauseAndShutdown) {
    bool quitListenerRan = false;
    Application::AddQuitListener([&] {
        quitListenerRan = true;
        gEvents.push_back("quit listener");
    });
    auto& parent = SceneObject::Create("P");
    auto& child = SceneObject::Create("C");
    child.node().SetParent(&parent.node());
    AddProbe(parent);
    AddProbe(child);
    auto& off = SceneObject::Create("Off");
    AddProbe(off);
    // Off has been awake, so shutdown owes it an OnDestroy. Being inactive, it gets neither pause
    // nor quit, and its OnDisable already runs here instead of during shutdown.
    off.SetActive(false);
    runtime_->RunFrame();
    Take();

    Application::SetPaused(true);
    Application::SetPaused(false);
    EXPECT_THAT(Take(),
                ElementsAre("P.Pause(true)", "C.Pause(true)", "P.Pause(false)", "C.Pause(false)"));

    runtime_->Shutdown();
    EXPECT_TRUE(quitListenerRan);
    // Shutdown works in stages and finishes one for the objects concerned before the next begins:
    // listeners, Quit, OnDisable, OnDestroy.
    EXPECT_THAT(Take(), ElementsAre("quit listener", "P.Quit", "C.Quit", "P.OnDisable",
                                    "C.OnDisable", "P.OnDestroy", "C.OnDestroy", "Off.OnDestroy"));
    EXPECT_EQ(World::ObjectCount(), 0u);
}

// The loop has no exit, so the routine ends only when it is stopped from outside. The list is
// taken by reference and must outlive the routine, while the tag is a value kept in the
// coroutine's frame, so a temporary string may be passed.
Routine Ticker(std::vector<std::string>& out, std::string tag) {
    for (int i = 0;; ++i) {
        out.push_back(tag + std::to_string(i));
        co_await NextFrame{};
    }
}

TEST_F(LifecycleTest, RoutinesStopWithTheirComponentOrDeactivation) {
    std::vector<std::string> ticks;
    auto& a = SceneObject::Create("A");
    auto& b = SceneObject::Create("B");
    Probe& pa = AddProbe(a);
    Probe& pb = AddProbe(b);
    EXPECT_NE(pa.StartRoutine(Ticker(ticks, "a")), 0u);
    EXPECT_NE(pb.StartRoutine(Ticker(ticks, "b")), 0u);
    runtime_->RunFrame();
    // StartRoutine runs the body up to its first co_await, which gives a0 and b0; the frame then
    // resumes each routine once for a1 and b1.
    EXPECT_THAT(ticks, ElementsAre("a0", "b0", "a1", "b1"));

    ticks.clear();
    b.SetActive(false);
    runtime_->RunFrame();
    EXPECT_THAT(ticks, ElementsAre("a2"));
    b.SetActive(true);  // reactivation does not bring the routine back
    Object::DestroyImmediate(&pa);
    ticks.clear();
    runtime_->RunFrame();
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(World::Routines().Count(), 0u);

    std::vector<std::pair<LogType, std::string>> logged;
    Log::AddListener(
        [&](const std::string& m, const std::string&, LogType t) { logged.emplace_back(t, m); });
    b.SetActive(false);
    // An inactive object refuses the routine: the id is 0, the body does not run even its first
    // step, and an error names the object.
    EXPECT_EQ(pb.StartRoutine(Ticker(ticks, "x")), 0u);
    EXPECT_TRUE(ticks.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, LogType::Error);
    EXPECT_THAT(logged[0].second, HasSubstr("\"B\""));

    b.SetActive(true);
    auto id = pb.StartRoutine(Ticker(ticks, "c"));
    // Stopped before a frame resumes it, so only the step taken inside StartRoutine remains.
    pb.StopRoutine(id);
    runtime_->RunFrame();
    EXPECT_THAT(ticks, ElementsAre("c0"));
}

}  // namespace
