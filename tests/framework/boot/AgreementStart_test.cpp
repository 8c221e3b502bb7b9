// The agreement gate over a boot scene like the game's: stored answers and versions, the
// window's timing, its links and its two buttons.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/anim/AnimComponents.h"
#include "engine/anim/Animator.h"
#include "engine/core/Application.h"
#include "engine/core/KeyValueStore.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneFile.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIComponents.h"
#include "framework/boot/AgreementStart.h"
#include "framework/boot/BootComponents.h"
#include "tests/framework/boot/BootTesting.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using Nexil::Testing::Click;
using Nexil::Testing::HostStandIn;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kBootScene = R"({"objects": [
  {"id": 1, "name": "LuaAdapter", "components": [{"type": "AgreementStart", "fields": {
     "g_AgreementVersion": 3, "mWinAgreement": 10, "mAnimtor": 2, "mLinkText": 12}}]},
  {"id": 2, "name": "Intro", "components": [{"type": "Engine.Animator", "fields": {"layers": [
     {"name": "Base", "states": [{"name": "Intro", "length": 1}]}]}}]},
  {"id": 10, "name": "WinAgreement"},
  {"id": 12, "name": "Terms", "parent": 10, "components": [{"type": "Engine.Text", "fields": {
     "text": "Tap <link=\"\">here</link> or read the <link=\"https://privacy.example/p\">policy</link>"}}]},
  {"id": 14, "name": "Agree", "parent": 10, "components": [{"type": "Engine.Button", "fields": {
     "onClick": [{"target": 1, "method": "onButtonAgree"}]}}]},
  {"id": 15, "name": "Disagree", "parent": 10, "components": [{"type": "Engine.Button", "fields": {
     "onClick": [{"target": 1, "method": "onButtonDisagree"}]}}]}
]})";

class AgreementStartTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterUIComponents();
        RegisterAnimComponents();
        Nexil::Boot::RegisterBootComponents();
        ComponentRegistry::Register<HostStandIn>(AgreementStart::kHostTypeName);
        // The counter is static and would otherwise carry over from an earlier test.
        HostStandIn::created = 0;
        // Collects the addresses, so tests can see which links were opened.
        Application::SetOpenURLHook([this](const std::string& url) { opened.push_back(url); });
        runtime.emplace();
        log = std::make_unique<Nexil::Testing::LogCapture>();
    }
    void TearDown() override {
        // The runtime ends before the base fixture is torn down, the reverse of the order in
        // SetUp.
        runtime.reset();
        EngineFixture::TearDown();
    }
    // A start of the game: the scene loads and its first frame runs.
    void Boot() {
        // Clears the previous start's objects, so lookups by name and the host count see the new
        // scene. On the first start the list is empty.
        for (SceneObject* root : roots)
            Object::DestroyImmediate(root);
        roots = SceneFile::LoadFromText(kBootScene, "boot.json");
        runtime->RunFrame();
    }
    // The next start reads the answers back from disk.
    void Restart() {
        // Save has to come before Reset: an answer held only in memory would be lost, and the next
        // start would see the older file.
        KeyValueStore::Save();
        KeyValueStore::Reset();
        Boot();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            runtime->RunFrame();
    }
    // The roots come in the order of the scene text: gate, intro, window. The text and the two
    // buttons have a parent and take no place in this list, so moving a root in the scene shifts
    // these indices.
    SceneObject& Gate() const { return *roots[0]; }
    SceneObject& Window() const { return *roots[2]; }
    int Hosts() const { return static_cast<int>(Gate().GetComponents<HostStandIn>().size()); }

    std::optional<Runtime> runtime;
    std::unique_ptr<Nexil::Testing::LogCapture> log;
    std::vector<SceneObject*> roots;
    std::vector<std::string> opened;
};

TEST_F(AgreementStartTest, StoredAnswerAndVersionDecideWhetherTheWindowShows) {
    struct Case {
        const char* what;
        // An empty optional leaves the key out of the store, which is a different case from a
        // stored 0.
        std::optional<int> agreement, version;
        bool hostAtStart;
    } cases[] = {
        {"agreed to this version", 1, 3, true},
        {"declined this version", 0, 3, false},
        {"agreed to an older version", 1, 2, false},
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"agreed, version never stored", 1, std::nullopt, false},  // read as 0, built with 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a case that stores nothing would inherit the keys of the case before it.
        KeyValueStore::DeleteAll();
        if (c.agreement)
            KeyValueStore::SetInt("agreement", *c.agreement);
        if (c.version)
            KeyValueStore::SetInt("agreementVersion", *c.version);
        HostStandIn::created = 0;
        Boot();
        EXPECT_EQ(Hosts(), c.hostAtStart ? 1 : 0);
        Frames(120);  // well past the intro
        // Window and host exclude each other. The scene text does not mark the window inactive, so
        // in the agreed case it is the gate that keeps it hidden.
        EXPECT_EQ(Window().activeSelf(), !c.hostAtStart);
        EXPECT_EQ(HostStandIn::created, c.hostAtStart ? 1 : 0);
    }
}

TEST_F(AgreementStartTest, WindowAppearsOnceTheIntroIsNinetyPercentThrough) {
    Boot();
    const Animator& intro = *roots[1]->GetComponent<Animator>();
    int reachedAt = -1;
    int shownAt = -1;
    // Stops at the first frame that shows the window. The animator is read before the window, so
    // both can be recorded for the same frame.
    for (int frame = 0; frame < 120 && shownAt < 0; ++frame) {
        runtime->RunFrame();
        if (reachedAt < 0 && intro.GetCurrentAnimatorStateInfo(0).normalizedTime >= 0.9f)
            reachedAt = frame;
        if (Window().activeSelf())
            shownAt = frame;
    }
    // 0.9 of 60 frames is 54, and Boot has already run one of them, so the index lands near 53. If
    // the window came up before the intro got that far, reachedAt would still be -1 and fail here.
    ASSERT_GT(reachedAt, 50);  // a 1 s intro at 60 fps
    // Shown in the frame the time reaches 0.9, or in the next one (the gate may tick first).
    EXPECT_GE(shownAt, reachedAt);
    EXPECT_LE(shownAt, reachedAt + 1);
    EXPECT_TRUE(Gate().GetComponent<AgreementStart>()->alreadyShowAgreement());
    EXPECT_EQ(Hosts(), 0);
}

TEST_F(AgreementStartTest, LinksOpenOnlyOnceTheWindowShowsAndNeverWhenEmpty) {
    Boot();
    Text& terms = *roots[2]->node().Find("Terms")->sceneObject().GetComponent<Text>();
    // The result is true although nothing opens: it tells that the text has such a link, not that
    // the gate acted on it.
    EXPECT_TRUE(terms.ClickLink("https://privacy.example/p"));  // window not shown yet
    EXPECT_TRUE(opened.empty());

    // Together with Boot's frame this is just over one second, past the 0.9 s at which the window
    // appears.
    Frames(60);
    ASSERT_TRUE(Window().activeSelf());
    EXPECT_TRUE(Click("Terms"));  // the first link, whose target is empty
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(terms.ClickLink("https://privacy.example/p"));
    EXPECT_THAT(opened, ElementsAre("https://privacy.example/p"));

    // A text outliving the gate no longer reaches it.
    Object::DestroyImmediate(Gate().GetComponent<AgreementStart>());
    terms.ClickLink("https://privacy.example/p");
    // Still the one address from before. Only the gate's component was destroyed, and the text
    // belongs to the window's object, so it can still be clicked.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AgreementStartTest, AgreeingAddsTheHostButANewerVersionAsksAgainEveryStart) {
    KeyValueStore::SetInt("agreementVersion", 2);
    Boot();
    Frames(60);
    ASSERT_TRUE(Window().activeSelf());
    EXPECT_TRUE(Click("Agree"));
    EXPECT_EQ(KeyValueStore::GetInt("agreement"), 1);
    EXPECT_EQ(Hosts(), 1);
    EXPECT_FALSE(Window().activeSelf());
    // Click looks for active objects only. The button is a child of the window, which agreeing has
    // just hidden.
    EXPECT_FALSE(Click("Agree"));  // gone with its window
    Frames(60);
    EXPECT_EQ(Hosts(), 1);

    // Agreeing stores only the answer: with the version still 2 the window comes back.
    for (int start = 0; start < 2; ++start) {
        HostStandIn::created = 0;
        Restart();
        // The answer 1 was stored by the click, but version 2 lags behind the scene's 3, so the
        // host has to wait for a new click.
        EXPECT_EQ(Hosts(), 0);
        Frames(60);
        EXPECT_TRUE(Window().activeSelf());
        EXPECT_TRUE(Click("Agree"));
        EXPECT_EQ(HostStandIn::created, 1);
    }
    // Once the version is stored, the next start goes straight to the host.
    KeyValueStore::SetInt("agreementVersion", 3);
    Restart();
    EXPECT_EQ(Hosts(), 1);
    Frames(60);
    EXPECT_FALSE(Window().activeSelf());
}

TEST_F(AgreementStartTest, DecliningStoresTheAnswerAndQuits) {
    // An earlier yes without a stored version: the window still shows, and declining has to
    // overwrite the 1.
    KeyValueStore::SetInt("agreement", 1);
    Boot();
    Frames(60);
    EXPECT_TRUE(Click("Disagree"));
    // The default of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(KeyValueStore::GetInt("agreement", -1), 0);
    // Quitting is only a request here, so the test can go on and start the scene again.
    EXPECT_TRUE(Application::QuitRequested());
    EXPECT_EQ(Hosts(), 0);

    // The answer survives the restart, and the window shows again.
    Restart();
    EXPECT_EQ(KeyValueStore::GetInt("agreement", -1), 0);
    EXPECT_EQ(Hosts(), 0);
}

TEST_F(AgreementStartTest, MissingHostTypeIsAnError) {
    // Drops the registrations made in SetUp. The others are put back, which leaves the host's type
    // as the one that is missing.
    ComponentRegistry::Reset();
    RegisterUIComponents();
    RegisterAnimComponents();
    Nexil::Boot::RegisterBootComponents();
    // A matching answer and version send the gate straight to adding the host, where the missing
    // type is noticed.
    KeyValueStore::SetInt("agreement", 1);
    KeyValueStore::SetInt("agreementVersion", 3);
    Boot();
    EXPECT_EQ(Hosts(), 0);
    // The capture files warnings under errors too, so this also rules out a stray warning.
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_THAT(log->errors[0], HasSubstr("no component type \"Nexil.LuaAdapter\" is registered"));
}

}  // namespace
