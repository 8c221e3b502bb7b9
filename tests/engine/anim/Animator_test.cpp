// Animator: states from a scene file, normalised time, transitions, loops, Play, and frames
// driven by the runtime with speed and enabled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "engine/anim/AnimComponents.h"
#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::HasSubstr;

// Checks how an animator moves through its states over time. Each layer holds a list of states and
// runs on its own; advancing adds seconds to the current state, and its normalised time is those
// seconds divided by the state's length. Most tests call Advance or Play directly and read the
// state info back, while one lets the runtime drive the frames to cover speed, enabled and the
// time scale. The scene here has a layer whose default is not its first state and one that names
// no default.
constexpr const char* kScene = R"({"objects": [{"name": "Logo", "components": [
  {"type": "Engine.Animator", "fields": {"speed": 1, "layers": [
    {"name": "Base", "defaultState": "Intro", "states": [
      {"name": "Idle", "length": 0.5, "loop": true},
      {"name": "Intro", "length": 2, "next": "Outro"},
      {"name": "Outro", "length": 1}]},
    {"name": "Blink", "states": [
      {"name": "Open", "length": 1, "loop": true}]}]}}]}]})";

// Works on a given animator, so the test that builds its own can use it too. The small tolerance
// absorbs rounding from adding up many float steps.
void ExpectStateOf(const Animator& a, int layer, const char* name, float normalizedTime) {
    const AnimatorStateInfo info = a.GetCurrentAnimatorStateInfo(layer);
    EXPECT_EQ(info.name, name);
    EXPECT_NEAR(info.normalizedTime, normalizedTime, 1e-4);
}

class AnimatorTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The scene file refers to the component by its type name, so the type has to be
        // registered before the scene is loaded.
        RegisterAnimComponents();
        animator = SceneFile::LoadFromText(kScene, "logo.json")[0]->GetComponent<Animator>();
        ASSERT_NE(animator, nullptr);
    }
    void ExpectState(int layer, const char* name, float normalizedTime) {
        ExpectStateOf(*animator, layer, name, normalizedTime);
    }
    Animator* animator = nullptr;
};

TEST_F(AnimatorTest, StatesAdvanceMoveOnAndStay) {
    ASSERT_EQ(animator->layerCount(), 2);
    animator->Advance(0.0f);  // evaluates without moving
    AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_EQ(info.name, "Intro");
    EXPECT_EQ(info.length, 2.0f);
    EXPECT_FALSE(info.loop);
    EXPECT_EQ(info.shortNameHash, Animator::StringToHash("Intro"));
    // The full path is the layer name, a dot and the state name; the short hash covers the state
    // name alone.
    EXPECT_EQ(info.fullPathHash, Animator::StringToHash("Base.Intro"));
    EXPECT_NE(info.shortNameHash, Animator::StringToHash("Outro"));
    ExpectState(1, "Open", 0.0f);  // no default named: the first state

    // Time left over after a state ends carries into the next one.
    const struct {
        float advance;
        const char* base;
        float baseTime;
        float blinkTime;
    } steps[] = {
        {1.8f, "Intro", 0.9f, 1.8f},
        {0.4f, "Outro", 0.2f, 2.2f},  // the loop's normalised time counts completed plays
        {0.8f, "Outro", 1.0f, 3.0f},
        {2.0f, "Outro", 3.0f, 5.0f},  // no next state: stays and keeps growing past 1
    };
    // The steps add up. After 1.8 s Intro, 2 s long, is at 0.9. Another 0.4 s makes 2.2 s, so
    // Intro ends and Outro starts with the 0.2 s left over. The looping state is 1 s long, so its
    // normalised time equals the total seconds.
    for (const auto& s : steps) {
        animator->Advance(s.advance);
        ExpectState(0, s.base, s.baseTime);
        ExpectState(1, "Open", s.blinkTime);
    }
    // The scene has layers 0 and 1, so these are the nearest indices on either side of the valid
    // range.
    EXPECT_THROW(animator->GetCurrentAnimatorStateInfo(2), std::out_of_range);
    EXPECT_THROW(animator->GetCurrentAnimatorStateInfo(-1), std::out_of_range);
}

TEST_F(AnimatorTest, PlayPicksTheStateAndItsTime) {
    std::vector<std::string> warnings;
    Log::AddListener([&](const std::string& m, const std::string&, LogType type) {
        if (type == LogType::Warning)
            warnings.push_back(m);
    });
    EXPECT_TRUE(animator->Play("Idle"));  // layer -1: the first layer that has it
    ExpectState(0, "Idle", 0.0f);
    EXPECT_TRUE(animator->Play("Intro", 0, 0.5f));
    ExpectState(0, "Intro", 0.5f);
    // Half of the 2 s state is 1 s; adding 0.5 s gives 1.5 s, or 0.75.
    animator->Advance(0.5f);
    ExpectState(0, "Intro", 0.75f);
    EXPECT_TRUE(animator->Play("Open", 1, 0.25f));
    ExpectState(1, "Open", 0.25f);

    // "Open" exists, but on layer 1. Naming a layer limits the search to it, and a failed Play
    // returns false, logs a warning and leaves the current state and time alone.
    EXPECT_FALSE(animator->Play("Open", 0));
    EXPECT_FALSE(animator->Play("Missing"));
    ExpectState(0, "Intro", 0.75f);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_THAT(warnings[0], HasSubstr("no state 'Open' on layer 0"));
    EXPECT_THAT(warnings[1], HasSubstr("no state 'Missing' on any layer"));
}

TEST_F(AnimatorTest, FramesAdvanceByScaledTimeTimesSpeedWhileEnabled) {
    std::optional<Runtime> runtime(std::in_place);
    animator->speed = 2.0f;
    for (int i = 0; i < 30; ++i)  // half a second at 60 fps
        runtime->RunFrame();
    // 0.5 s at speed 2 is 1 s of animation, half of the 2 s state.
    ExpectState(0, "Intro", 0.5f);
    animator->SetEnabled(false);
    for (int i = 0; i < 30; ++i)
        runtime->RunFrame();
    // Time spent disabled is not made up later: the state stands still and goes on from the same
    // place.
    ExpectState(0, "Intro", 0.5f);
    animator->SetEnabled(true);
    Time::timeScale = 0.5f;
    for (int i = 0; i < 30; ++i)
        runtime->RunFrame();
    // 0.5 s of frames at time scale 0.5 and speed 2 adds 0.5 s of animation, a quarter of the
    // state, to the earlier 0.5.
    ExpectState(0, "Intro", 0.75f);
    runtime.reset();
}

TEST_F(AnimatorTest, DegenerateDefinitionsNeitherHangNorDivideByZero) {
    std::vector<std::string> warnings;
    Log::AddListener([&](const std::string& m, const std::string&, LogType type) {
        if (type == LogType::Warning)
            warnings.push_back(m);
    });
    Animator& a = SceneObject::Create("A").AddComponent<Animator>();
    // A layer without states, two zero-length states that lead to each other, and a state whose
    // successor does not exist on a layer whose default does not exist either. Only the unknown
    // successor is warned about; the unknown default falls back to the first state.
    a.SetLayers({{"Empty", {}, ""},
                 {"Cycle", {{"A", 0.0f, false, "B"}, {"B", 0.0f, false, "A"}}, "A"},
                 {"Lost", {{"Only", 1.0f, false, "Nowhere"}}, "Unknown"}});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("state 'Only' of layer 'Lost' goes on to unknown state"));

    // The two states in the cycle use up no time, so carrying the left-over second from one to the
    // next would go on for ever unless the animator stops by itself.
    a.Advance(1.0f);
    EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "");
    EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.0f);
    const AnimatorStateInfo cycle = a.GetCurrentAnimatorStateInfo(1);
    // Which of the two it stops at is left open; only the finite time of 1 is required.
    EXPECT_TRUE(cycle.name == "A" || cycle.name == "B");
    EXPECT_EQ(cycle.normalizedTime, 1.0f);  // zero length: over at once
    ExpectStateOf(a, 2, "Only", 1.0f);
    a.Advance(1.0f);
    // The missing successor counts as none, so the state stays and its time grows past 1.
    ExpectStateOf(a, 2, "Only", 2.0f);
}

}  // namespace
