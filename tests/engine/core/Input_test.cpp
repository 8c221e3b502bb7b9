/*
 * Checks how input fed through InputFeed becomes visible through Input, one frame at a time. Feed
 * calls queue events and Input::BeginFrame applies them, so a test feeds first, begins a frame and
 * then reads the state. A key, button or finger takes at most one change per frame, and later
 * changes wait their turn. Held state lasts until the release, while the Down and Up answers hold
 * for a single frame.
 */
#include "engine/core/Input.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class InputTest : public Nexil::Testing::EngineFixture {};
}  // namespace

TEST_F(InputTest, FedEventsTakeEffectAtTheNextFrame) {
    InputFeed::KeyDown(KeyCode::A);
    EXPECT_FALSE(Input::GetKey(KeyCode::A));
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKey(KeyCode::A));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    EXPECT_TRUE(Input::anyKey());
    EXPECT_TRUE(Input::anyKeyDown());
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKey(KeyCode::A));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
    EXPECT_FALSE(Input::anyKeyDown());
    InputFeed::KeyUp(KeyCode::A);
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKey(KeyCode::A));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::A));
    EXPECT_FALSE(Input::anyKey());
}

// KeyPress queues a down and an up together. The up is held back one frame, since applying both at
// once would leave no frame in which GetKey is true.
TEST_F(InputTest, KeyPressIsDownThisFrameAndUpTheNext) {
    InputFeed::KeyPress(KeyCode::Escape);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Escape));
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Escape));
}

// Two presses of A make four changes and so take four frames: down, up, down, up. B is not held up
// by them and goes down in the first.
TEST_F(InputTest, OneChangePerKeyPerFrameOthersUnaffected) {
    InputFeed::KeyPress(KeyCode::A);
    InputFeed::KeyPress(KeyCode::A);  // a second press waits behind the first
    InputFeed::KeyDown(KeyCode::B);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::B));
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
    EXPECT_TRUE(Input::GetKey(KeyCode::B));
}

// A finger that did not move since the last frame is Stationary with a zero delta. Ended shows for
// one frame, then the touch leaves the list.
TEST_F(InputTest, TouchPhases) {
    InputFeed::TouchBegin(3, {10, 20});
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(10, 20));
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    InputFeed::TouchMove(3, {15, 18});
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The delta is the new position minus that of the frame before: (15 - 10, 18 - 20) = (5, -2).
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(5, -2));
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(15, 18));
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(0, 0));
    InputFeed::TouchEnd(3, {15, 18});
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_THROW(Input::GetTouch(0), std::out_of_range);
}

TEST_F(InputTest, TapFedAtOnceSpreadsOverFrames) {
    InputFeed::TouchBegin(0, {1, 1});
    InputFeed::TouchMove(0, {2, 1});
    InputFeed::TouchEnd(0, {2, 1});
    InputFeed::TouchBegin(1, {50, 50});  // another finger is not held back
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    // An index is not tied to a finger: once finger 0 is gone, finger 1 moves from index 1 to
    // index 0, so following a finger means comparing fingerId.
    EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
}

// Frame one applies the first move and the press. The release waits because button 0 has already
// changed, and the second move stays behind it, so the pointer is not yet at (300, 400) while the
// button is down.
TEST_F(InputTest, MouseButtonsAndPosition) {
    InputFeed::MouseMove({100, 200});
    InputFeed::MouseButton(0, true);
    InputFeed::MouseButton(0, false);
    InputFeed::MouseMove({300, 400});  // waits behind the deferred button-up
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetKey(KeyCode::Mouse0));
    EXPECT_EQ(Input::mousePosition(), Vector3(100, 200, 0));
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::mousePosition(), Vector3(300, 400, 0));
    EXPECT_FALSE(Input::GetMouseButton(1));
    // Button numbers out of range read as not pressed instead of failing.
    EXPECT_FALSE(Input::GetMouseButton(-1));
    EXPECT_FALSE(Input::GetMouseButton(99));
}

TEST_F(InputTest, FeedFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                // Thread t uses the ids t * 1000 to t * 1000 + 99, so no two threads share a
                // finger and all 400 begins fit in one frame.
                InputFeed::TouchBegin(t * 1000 + i, {static_cast<float>(i), 0});
                // Each thread repeats a key of its own, A + t. Only the first down of each key
                // takes effect in the frame checked; the rest stays queued.
                InputFeed::KeyPress(static_cast<KeyCode>(static_cast<int>(KeyCode::A) + t));
            }
        });
    for (auto& th : threads)
        th.join();
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 400);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(Input::GetKeyDown(static_cast<KeyCode>(static_cast<int>(KeyCode::A) + t)));
}

TEST_F(InputTest, KeyNames) {
    EXPECT_EQ(KeyCodeFromName("Escape"), KeyCode::Escape);
    EXPECT_EQ(KeyCodeFromName("escape"), KeyCode::Escape);
    EXPECT_EQ(KeyCodeFromName("ESCAPE"), KeyCode::Escape);
    EXPECT_EQ(KeyCodeFromName("a"), KeyCode::A);
    EXPECT_EQ(KeyCodeFromName("Alpha1"), KeyCode::Alpha1);
    EXPECT_EQ(KeyCodeFromName("f5"), KeyCode::F5);
    EXPECT_EQ(KeyCodeFromName("F12"), KeyCode::F12);
    EXPECT_EQ(KeyCodeFromName("leftshift"), KeyCode::LeftShift);
    EXPECT_EQ(KeyCodeFromName("Mouse0"), KeyCode::Mouse0);
    EXPECT_EQ(KeyCodeFromName("NoSuchKey"), std::nullopt);
    EXPECT_EQ(KeyCodeFromName(""), std::nullopt);
    EXPECT_EQ(KeyCodeName(KeyCode::Return), "Return");
    EXPECT_EQ(KeyCodeName(KeyCode::Z), "Z");
    EXPECT_EQ(KeyCodeName(KeyCode::F10), "F10");
    EXPECT_EQ(KeyCodeName(static_cast<KeyCode>(1)), "1");
    for (const char* n : {"Space", "Tab", "Backspace", "UpArrow", "RightAlt", "Alpha9"})
        EXPECT_EQ(KeyCodeName(*KeyCodeFromName(n)), n);
}

// Reset has to clear both the state already applied, here A and the touch, and the events still
// queued, here B. The BeginFrame after it would bring B in if the queue had survived.
TEST_F(InputTest, ResetForgetsEverything) {
    InputFeed::KeyDown(KeyCode::A);
    InputFeed::TouchBegin(0, {1, 1});
    Input::BeginFrame();
    InputFeed::KeyDown(KeyCode::B);
    Input::Reset();
    Input::BeginFrame();
    EXPECT_FALSE(Input::anyKey());
    EXPECT_EQ(Input::touchCount(), 0);
}
