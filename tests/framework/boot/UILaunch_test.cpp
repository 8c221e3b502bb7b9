// The launch screen over a scene like the game's: languages, the three pipeline timelines, the
// loading bar and ellipsis, the class-wide instance and missing parts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "engine/anim/AnimComponents.h"
#include "engine/anim/Animator.h"
#include "engine/core/StateReset.h"
#include "engine/core/Time.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneFile.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIComponents.h"
#include "framework/boot/BootComponents.h"
#include "framework/boot/UILaunch.h"
#include "tests/framework/boot/BootTesting.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The logo's state lasts 2 s, so the logo part ends after 0.85 × 2 = 1.7 s.
constexpr const char* kLaunchScene = R"({"objects": [
  {"id": 1, "name": "UILaunch", "components": [{"type": "UILaunch", "fields": {
     "nodeBG": 2, "nodeLogo": 3, "nodeLoading": 4, "animtorLogo": 5, "imgLoadingBar": 6,
     "textTips": 7, "textDots": 8}}]},
  {"id": 2, "name": "BG", "parent": 1, "active": false},
  {"id": 3, "name": "Logo", "parent": 1, "components": [{"type": "Engine.Animator", "id": 5,
     "enabled": false, "fields": {"layers": [{"name": "Base", "states": [
       {"name": "Logo", "length": 2}]}]}}]},
  {"id": 4, "name": "Loading", "parent": 1},
  {"id": 9, "name": "Bar", "parent": 4, "components": [{"type": "Engine.Image", "id": 6,
     "fields": {"type": "Filled", "fillMethod": "Horizontal", "fillAmount": 0.5}}]},
  {"id": 10, "name": "Dots", "parent": 4, "components": [{"type": "Engine.Text", "id": 8}]},
  {"id": 11, "name": "Tips", "parent": 1, "components": [{"type": "Engine.Text", "id": 7,
     "fields": {"text": "placeholder"}}]}
]})";

// The tips for the language ids "cn", "zn" and "en". The first is also what appears when no
// language was chosen or the id is unknown.
const char* const kCn = "正在检查游戏资源，请稍等";
const char* const kZn = "正在檢查遊戲資源，請稍等";
const char* const kEn = "Checking game resources";

// Keeps the runtime, the log capture and the loaded roots, and records how often and when the game
// was entered. Tests that load several scenes clear these records themselves.
class UILaunchTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterUIComponents();
        RegisterAnimComponents();
        Nexil::Boot::RegisterBootComponents();
        runtime.emplace();
        // In place before a scene is loaded, because the screen already logs while it is being
        // created.
        log = std::make_unique<Nexil::Testing::LogCapture>();
    }
    void TearDown() override {
        runtime.reset();
        EngineFixture::TearDown();
    }
    // Loads a scene and hooks the enter-game action. The screen has been created by the time the
    // load returns, but no frame has run yet, so a test can still act before the first one.
    // Earlier roots are not destroyed, only forgotten, and the counter is not cleared.
    UILaunch& Load(const char* scene = kLaunchScene) {
        roots = SceneFile::LoadFromText(scene, "launch.json");
        UILaunch* launch = roots[0]->GetComponent<UILaunch>();
        launch->justEnterGame = [this] {
            ++entered;
            enteredAt = Time::time;
        };
        return *launch;
    }
    // Paths are relative to the launch screen's own object, with a slash for deeper parts. The
    // path must exist, as the result is used unchecked.
    SceneObject& Part(const char* path) const { return roots[0]->node().Find(path)->sceneObject(); }
    // Runs frames until `seconds` of game time have passed since start-up.
    void RunUntil(double seconds) {
        // Time is a sum of frame steps and may end a hair below the target. The small margin keeps
        // that from costing an extra frame. A target already passed runs nothing.
        while (Time::time < seconds - 1e-6)
            runtime->RunFrame();
    }
    std::vector<std::string> LaunchLog() const {
        std::vector<std::string> out;
        // Errors are kept in a separate list by the capture, so this gives the order of the normal
        // steps alone. The creation message is left out, since it is the same for each timeline.
        for (const auto& m : log->infos)
            if (m.rfind("UILaunch: ", 0) == 0 && m != "UILaunch: Awake")
                out.push_back(m);
        return out;
    }

    std::optional<Runtime> runtime;
    std::unique_ptr<Nexil::Testing::LogCapture> log;
    std::vector<SceneObject*> roots;
    int entered = 0;
    // Stays negative until the action has been called.
    double enteredAt = -1;
};

// No frame runs in this test, so what it checks is the work of creation alone. The scene starts
// from the opposite on purpose-built points: the animator is off, the bar is half full and the tip
// holds a placeholder.
TEST_F(UILaunchTest, CreationShowsTheLogoAndMeasuresIt) {
    UILaunch& launch = Load();
    EXPECT_EQ(UILaunch::getInstance(), &launch);
    EXPECT_THAT(log->infos, ::testing::Contains("UILaunch: Awake"));
    EXPECT_TRUE(Part("Logo").activeSelf());
    EXPECT_FALSE(Part("Loading").activeSelf());
    EXPECT_FALSE(Part("BG").activeSelf());
    EXPECT_EQ(Part("Loading/Bar").GetComponent<Image>()->fillAmount(), 0.0f);
    EXPECT_EQ(Part("Tips").GetComponent<Text>()->text(), "");
    EXPECT_TRUE(Part("Logo").GetComponent<Animator>()->enabled());
    // 0.85 of the 2 s state, which is 1.7 s.
    EXPECT_FLOAT_EQ(launch.logoAnimLength(), 1.7f);
    EXPECT_TRUE(launch.isPlayingLogoAnim());
    EXPECT_FALSE(launch.isPlayingLoadingAnim());
    // No tip has been chosen yet; the id becomes 1 with the first frame, as the next test shows.
    EXPECT_EQ(launch.curTipsTextId(), 0);
}

TEST_F(UILaunchTest, LanguageBeforeStartIsKeptAndUnknownIdsShowChinese) {
    const struct {
        std::optional<std::string> before;  // resetLanguage before the first frame
        const char* tip;
        const char* languageId;
    } cases[] = {
        {std::nullopt, kCn, "cn"},      {std::string("en"), kEn, "en"},
        {std::string("zn"), kZn, "zn"}, {std::string("xx"), kCn, "xx"},
        {std::string(""), kCn, "cn"},  // empty is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.value_or("(none)"));
        for (SceneObject* root : roots)
            Object::DestroyImmediate(root);
        UILaunch& launch = Load();
        // Falls between creation and the first frame, so it shows that the first frame does not
        // put the default language back.
        if (c.before)
            launch.resetLanguage(*c.before);
        runtime->RunFrame();
        EXPECT_EQ(Part("Tips").GetComponent<Text>()->text(), c.tip);
        // An unknown id such as "xx" is kept as it is, even though the text falls back to Chinese.
        EXPECT_EQ(launch.curLanguageId(), c.languageId);
        EXPECT_EQ(launch.curTipsTextId(), 1);
    }
    // Later changes redraw the tip that is shown.
    UILaunch& launch = *UILaunch::getInstance();
    launch.resetLanguage("en");
    EXPECT_EQ(Part("Tips").GetComponent<Text>()->text(), kEn);
    launch.resetLanguage("zn");
    EXPECT_EQ(Part("Tips").GetComponent<Text>()->text(), kZn);
    launch.resetLanguage("");
    // The empty id changes nothing, so the last valid choice stays.
    EXPECT_EQ(launch.curLanguageId(), "zn");
}

TEST_F(UILaunchTest, EnterGameWaitsForBothTheLogoAndThePipeline) {
    // The pipeline starts during the logo and outlasts it, so the loading part begins when the
    // logo ends, and entering waits for the pipeline.
    const std::vector<std::string> logoThenLoading = {"UILaunch: onInitAssetsPipelineStart",
                                                      "UILaunch: onLogoAnimEnd",
                                                      "UILaunch: startLoadingAnim",
                                                      "UILaunch: onInitAssetsPipelineEnd",
                                                      "UILaunch: endLoadingAnim",
                                                      "UILaunch: doStartGame"};
    // endLoadingAnim is logged although no loading part was started. Entering then waits for the
    // logo, which comes last.
    const std::vector<std::string> logoOnly = {
        "UILaunch: onInitAssetsPipelineStart", "UILaunch: onInitAssetsPipelineEnd",
        "UILaunch: endLoadingAnim", "UILaunch: onLogoAnimEnd", "UILaunch: doStartGame"};
    const std::vector<std::string> afterLogo = {
        "UILaunch: onLogoAnimEnd", "UILaunch: onInitAssetsPipelineStart",
        "UILaunch: onInitAssetsPipelineEnd", "UILaunch: endLoadingAnim", "UILaunch: doStartGame"};
    // The expected time is the later of the logo's end at 1.7 s and the pipeline's end: 5.0 for
    // the first case, 1.7 for the second, 4.0 for the third. The logs are held by reference, so
    // the lists above must stay alive as long as this table.
    const struct {
        const char* what;
        double start, end;
        double enterAt;
        bool loadingShown;
        const std::vector<std::string>& log;
    } cases[] = {
        {"starts during the logo, ends after it", 0.5, 5.0, 5.0, true, logoThenLoading},
        {"starts and ends during the logo", 0.2, 1.0, 1.7, false, logoOnly},
        {"starts after the logo ended", 2.5, 4.0, 4.0, false, afterLogo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runtime.reset();  // its shutdown resets the engine state
        // The component types have to be registered again after a reset, and the new runtime comes
        // after that, as in SetUp. The clock has to start over as well: the previous case ran to 8
        // s, and the loop below would not run at all.
        StateReset::ResetAll();
        RegisterUIComponents();
        RegisterAnimComponents();
        Nexil::Boot::RegisterBootComponents();
        runtime.emplace();
        log = std::make_unique<Nexil::Testing::LogCapture>();
        entered = 0;
        UILaunch& launch = Load();
        bool loadingShown = false;
        bool started = false, ended = false;
        // Runs 3 s beyond the latest expected entry, so a second entry would still be counted.
        while (Time::time < 8.0) {
            runtime->RunFrame();
            // The start is checked ahead of the end, and both react to the first frame at or after
            // the given time.
            if (!started && Time::time >= c.start) {
                started = true;
                launch.onInitAssetsPipelineStart();
            }
            if (!ended && Time::time >= c.end) {
                ended = true;
                launch.onInitAssetsPipelineEnd();
            }
            // Gathered over the frames, since the question is whether the loading part appeared at
            // any time, not how it stands at the end.
            loadingShown = loadingShown || Part("Loading").activeSelf();
        }
        EXPECT_EQ(entered, 1);
        // One and a half frames of leeway, 0.025 s, because events fall on whole frames and not on
        // the exact times in the table.
        EXPECT_NEAR(enteredAt, c.enterAt, 1.5 / 60);
        EXPECT_EQ(loadingShown, c.loadingShown);
        EXPECT_TRUE(Part("BG").activeSelf());
        EXPECT_FALSE(Part("Logo").activeSelf());
        EXPECT_THAT(LaunchLog(), ElementsAreArray(c.log));
        // The action is used up.
        launch.onInitAssetsPipelineEnd();
        EXPECT_EQ(entered, 1);
        EXPECT_FALSE(launch.justEnterGame);
    }
}

TEST_F(UILaunchTest, LoadingBarEasesToNinetySevenPercentAndTheEllipsisCycles) {
    UILaunch& launch = Load();
    launch.onInitAssetsPipelineStart();
    // The pipeline is already running, so the loading part begins by itself once the logo's 1.7 s
    // are over.
    while (!launch.isPlayingLoadingAnim())
        runtime->RunFrame();
    EXPECT_TRUE(Part("Loading").activeSelf());
    EXPECT_FALSE(Part("Logo").activeSelf());
    EXPECT_FALSE(Part("Logo").GetComponent<Animator>()->enabled());
    // The loading animation took the frame in which it started.
    const double t0 = Time::time - Time::deltaTime;
    const Image& bar = *Part("Loading/Bar").GetComponent<Image>();
    const Text& dots = *Part("Loading/Dots").GetComponent<Text>();
    // The fill is 0.97 × (3t² - 2t³) with t in tenths of the elapsed seconds: at 2.5 s, t = 0.25
    // gives 0.1875 - 0.03125 = 0.15625. From 10 s on it stays at 0.97. The dots grow by one each
    // second and start again after four, so 15.5 s matches 3.5 s. A null means the dots are not
    // checked, as at 5.0, where they are just changing. Times must rise, because RunUntil only
    // moves forward.
    const struct {
        double at;
        float fill;
        const char* dots;
    } samples[] = {
        {0.5, 0.97f * 0.00725f, ""},  // t = 0.05: 3t² - 2t³
        {1.5, 0.97f * 0.06075f, "."}, {2.5, 0.97f * 0.15625f, ".."}, {3.5, 0.97f * 0.28175f, "..."},
        {4.5, 0.97f * 0.42525f, ""},  {5.0, 0.97f * 0.5f, nullptr},  {10.2, 0.97f, nullptr},
        {15.5, 0.97f, "..."},  // stays until the pipeline ends; the dots keep going
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.at);
        RunUntil(t0 + s.at);
        // The margin is tighter than one frame where the curve is steepest: at 5 s a frame adds
        // about 0.97 × 1.5 / 600 = 0.0024. Being a frame off in t0 would therefore show.
        EXPECT_NEAR(bar.fillAmount(), s.fill, 0.002f);
        if (s.dots) {
            EXPECT_EQ(dots.text(), s.dots);
        }
    }
    EXPECT_EQ(entered, 0);
    launch.onInitAssetsPipelineEnd();
    // The logo is long over, so the game is entered inside the call, without another frame.
    EXPECT_EQ(entered, 1);
    // The progress value jumps to 1 while the drawn bar does not follow, as checked after the next
    // frame.
    EXPECT_EQ(launch.progress(), 1.0f);
    EXPECT_FALSE(launch.isPlayingLoadingAnim());
    runtime->RunFrame();
    EXPECT_NEAR(bar.fillAmount(), 0.97f, 0.002f);  // keeps its last fill
}

TEST_F(UILaunchTest, InstanceIsTheLastCreatedUntilDestroyedOrReset) {
    UILaunch& first = Load();
    EXPECT_EQ(UILaunch::getInstance(), &first);
    // Load replaces the list, so the first screen's roots are copied to keep hold of them while
    // the second is created and destroyed.
    std::vector<SceneObject*> firstRoots = roots;
    UILaunch& second = Load();
    EXPECT_EQ(UILaunch::getInstance(), &second);
    // Destroys the second screen, which holds the instance. The first one still exists but does
    // not take over.
    Object::DestroyImmediate(roots[0]);
    EXPECT_EQ(UILaunch::getInstance(), nullptr);

    roots = firstRoots;
    EXPECT_EQ(UILaunch::getInstance(), nullptr);  // not the earlier one either
    UILaunch& third = Load();
    EXPECT_EQ(UILaunch::getInstance(), &third);
    // The reset clears the instance even though the third screen was not destroyed by the test.
    StateReset::ResetAll();
    EXPECT_EQ(UILaunch::getInstance(), nullptr);
}

TEST_F(UILaunchTest, MissingAnimatorOrTipsIsLoggedAndThePipelineStillEntersTheGame) {
    // The first scene sets neither part, yet exactly one error is expected, the one about the
    // tips. The second sets the tips, and only then is the missing animator reported.
    const struct {
        const char* scene;
        const char* error;
    } cases[] = {
        {R"({"objects": [{"name": "L", "components": [{"type": "UILaunch"}]}]})",
         "UILaunch: textTips is not set"},
        {R"({"objects": [{"id": 1, "name": "L", "components": [{"type": "UILaunch",
            "fields": {"textTips": 1}}, {"type": "Engine.Text"}]}]})",
         "UILaunch: animtorLogo is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // One capture serves both cases, so the first case's error must not be counted in the
        // second.
        log->errors.clear();
        entered = 0;
        UILaunch& launch = Load(c.scene);
        // Checked before a frame runs: the missing part is reported during creation.
        EXPECT_THAT(log->errors, ElementsAreArray({HasSubstr(c.error)}));
        EXPECT_FALSE(launch.isPlayingLogoAnim());
        runtime->RunFrame();
        launch.onInitAssetsPipelineStart();
        launch.onInitAssetsPipelineEnd();
        // With no logo playing there is nothing to wait for, so the end of the pipeline enters the
        // game at once.
        EXPECT_EQ(entered, 1);
        Object::DestroyImmediate(roots[0]);
    }
}

}  // namespace
