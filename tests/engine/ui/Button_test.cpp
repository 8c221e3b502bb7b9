// Buttons: persistent calls from scene files and runtime listeners, in order, and the states
// in which a click is ignored. Images: fill amount and enums by name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/UIComponents.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks what a click on a button sets off: calls wired in the scene file first, then listeners
// added in code. Handler components are created by the scene loader and cannot be handed a list,
// so they write through this global pointer into the running test's calls. Failures do not reach
// the caller but arrive in errors through a log listener. The last test leaves buttons aside and
// checks how an image takes its values from code and from a file.
std::vector<std::string>* gCalls = nullptr;

struct Handler : Component {
    // The entry holds the object's name, so one list shows both which target was reached and in
    // what order. Fail leaves no entry and is seen only in the log.
    void Agree() { gCalls->push_back(name() + ".Agree"); }
    void Fail() { throw std::runtime_error("handler failed"); }
};

class ButtonTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterUIComponents();
        ComponentRegistry::Register<Handler>("Handler")
            .Message("Agree", &Handler::Agree)
            .Message("Fail", &Handler::Fail);
        // Has to be set before any click, since Agree uses the pointer without testing it.
        gCalls = &calls;
        Log::AddListener([this](const std::string& m, const std::string&, LogType type) {
            // Other log types are dropped, so the tests can compare the exact number of errors.
            if (type == LogType::Error || type == LogType::Exception)
                errors.push_back(m);
        });
    }
    void TearDown() override {
        // The pointer is cleared after the base teardown, so a handler that ran during it would
        // still find the list.
        EngineFixture::TearDown();
        gCalls = nullptr;
    }
    std::vector<std::string> calls;
    std::vector<std::string> errors;
};

// A target id may belong to an object or to a component: 1 is the object Gate, 2 is Gate's Handler
// and 3 is the object Other. The failing call stands between two good ones, so stopping early
// would lose "Other.Agree". The button is on the third object, hence roots[2], and that object is
// itself called "Agree", like the method.
constexpr const char* kScene = R"({"objects": [
  {"id": 1, "name": "Gate", "components": [{"type": "Handler", "id": 2}]},
  {"id": 3, "name": "Other", "components": [{"type": "Handler"}]},
  {"id": 4, "name": "Agree", "components": [
    {"type": "Engine.Button", "fields": {"transition": "None", "onClick": [
      {"target": 1, "method": "Agree"},
      {"target": 2, "method": "Fail"},
      {"target": 3, "method": "Agree"}]}}]}]})";

TEST_F(ButtonTest, ClickRunsPersistentCallsThenRuntimeListeners) {
    auto roots = SceneFile::LoadFromText(kScene, "buttons.json");
    Button& button = *roots[2]->GetComponent<Button>();
    EXPECT_EQ(button.transition, Transition::None);
    ASSERT_EQ(button.persistentCalls.size(), 3u);
    button.onClick.AddListener([this] { calls.push_back("runtime"); });

    button.OnPointerClick({});
    // A failing receiver is logged and the rest still run.
    EXPECT_THAT(calls, ElementsAre("Gate.Agree", "Other.Agree", "runtime"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("handler failed"));

    // Written back as records with the same targets.
    const std::string written = SceneFile::Write({roots[0], roots[1], roots[2]});
    EXPECT_THAT(written, HasSubstr("\"method\": \"Fail\""));
    auto again = SceneFile::LoadFromText(written, "again.json");
    calls.clear();
    again[2]->GetComponent<Button>()->OnPointerClick({});
    // "runtime" is missing: listeners added in code belong to the first button and are not written
    // to the file.
    EXPECT_THAT(calls, ElementsAre("Gate.Agree", "Other.Agree"));
}

TEST_F(ButtonTest, ClicksAreIgnoredUnlessInteractableAndActive) {
    Button& button = SceneObject::Create("B").AddComponent<Button>();
    int clicks = 0;
    // The returned id is the handle for removal. Using it a second time gives false.
    const auto id = button.onClick.AddListener([&] { ++clicks; });
    button.OnPointerClick({});
    EXPECT_EQ(clicks, 1);

    // Each of the three clicks below is blocked by one condition alone, as the one before it is
    // restored first. The count is checked once, after all three.
    button.interactable = false;
    button.OnPointerClick({});
    button.interactable = true;
    button.SetEnabled(false);
    button.OnPointerClick({});
    button.SetEnabled(true);
    button.sceneObject().SetActive(false);
    button.OnPointerClick({});
    EXPECT_EQ(clicks, 1);
    button.Invoke();  // explicit invocation ignores the state
    EXPECT_EQ(clicks, 2);

    button.sceneObject().SetActive(true);
    EXPECT_TRUE(button.onClick.RemoveListener(id));
    EXPECT_FALSE(button.onClick.RemoveListener(id));
    button.OnPointerClick({});
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, BrokenWiringIsLogged) {
    auto roots = SceneFile::LoadFromText(R"({"objects": [
      {"id": 1, "name": "Gate"},
      {"name": "Btn", "components": [{"type": "Engine.Button", "fields": {"onClick": [
        {"target": null, "method": "Agree"}, {"target": 1, "method": "Agree"}]}}]}]})",
                                         "broken.json");
    // Loading accepts both faulty calls, and they are reported only when the click runs them. The
    // first has no target, the second a target without a component that receives the method.
    roots[1]->GetComponent<Button>()->OnPointerClick({});
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], HasSubstr("'Btn': the target of 'Agree' is missing"));
    EXPECT_THAT(errors[1], HasSubstr("'Btn': no receiver of 'Agree' on 'Gate'"));
}

TEST_F(ButtonTest, ImageFillIsClampedAndEnumsReadByName) {
    Image& image = SceneObject::Create("Bar").AddComponent<Image>();
    // Pairs of input and expected result. NaN needs its own row because it compares false with
    // both limits, so a clamp made of plain comparisons could let it through.
    const std::pair<float, float> fills[] = {{0.25f, 0.25f},
                                             {-1.0f, 0.0f},
                                             {1.5f, 1.0f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                             {std::numeric_limits<float>::infinity(), 1.0f}};
    for (auto [in, out] : fills) {
        image.SetFillAmount(in);
        EXPECT_EQ(image.fillAmount(), out) << in;
    }

    auto roots = SceneFile::LoadFromText(R"({"objects": [{"name": "Bar", "components": [
        {"type": "Engine.Image", "fields": {"type": "Filled", "fillMethod": "Horizontal",
                                             "fillAmount": 7, "color": [0, 1, 0, 0.5]}}]}]})",
                                         "image.json");
    // Read through roots, since the world now holds two objects named "Bar".
    const Image& bar = *roots[0]->GetComponent<Image>();
    EXPECT_EQ(bar.type, ImageType::Filled);
    EXPECT_EQ(bar.fillMethod, FillMethod::Horizontal);
    // The 7 in the file ends at 1, so values from a file obey the same range as SetFillAmount.
    EXPECT_EQ(bar.fillAmount(), 1.0f);
    EXPECT_EQ(bar.color, (Color{0, 1, 0, 0.5f}));
    // Enums are written by name too, not as numbers.
    EXPECT_THAT(SceneFile::Write({roots[0]}), HasSubstr("\"type\": \"Filled\""));
}

}  // namespace
