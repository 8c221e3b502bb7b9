/*
 * Tests the input scripts that feed keys, touches, clicks, pause and quit to the player by frame
 * number. Parse turns text or JSON into one list of steps, and Apply then carries out the steps
 * that are due at the frame it is given. The tests check that both forms give equal steps, that
 * errors name the place of the fault, and that Apply changes the engine's input and application
 * state once per step.
 */
#include "player/InputScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Player {
namespace {

using Kind = InputStep::Kind;

class InputScriptTest : public Testing::EngineFixture {};

TEST_F(InputScriptTest, TextAndJsonFormsGiveTheSameSteps) {
    const std::string text =
        "# comment\n"
        "3 key Escape\n"
        "5 touch 10 20\n"
        "7 click Agree Button   # names may hold spaces\n"
        "9 quit 4\n";
    const std::string json = R"([
        {"frame": 3, "do": "key", "key": "Escape"},
        {"frame": 5, "do": "touch", "x": 10, "y": 20},
        {"frame": 7, "do": "click", "object": "Agree Button"},
        {"frame": 9, "do": "quit", "code": 4}])";
    for (const auto& script :
         {InputScript::Parse(text, "input.txt"), InputScript::Parse(json, "input.json")}) {
        const auto& s = script.Steps();
        // Four commands become six steps, because key and touch each split into a press and a
        // release one frame later: the key goes down at 3 and up at 4, the touch begins at 5 and
        // ends at 6.
        ASSERT_EQ(s.size(), 6u);
        EXPECT_EQ(s[0].kind, Kind::KeyDown);
        EXPECT_EQ(s[0].frame, 3);
        EXPECT_EQ(s[0].key, Engine::KeyCode::Escape);
        EXPECT_EQ(s[1].kind, Kind::KeyUp);
        EXPECT_EQ(s[1].frame, 4);
        EXPECT_EQ(s[2].kind, Kind::TouchBegin);
        EXPECT_EQ(s[2].position, Engine::Vector2(10, 20));
        EXPECT_EQ(s[3].kind, Kind::TouchEnd);
        EXPECT_EQ(s[3].frame, 6);
        EXPECT_EQ(s[4].kind, Kind::Click);
        // The exact match also shows that the spaces before the trailing comment are cut off,
        // while the one inside the name stays.
        EXPECT_EQ(s[4].object, "Agree Button");
        EXPECT_EQ(s[5].kind, Kind::Quit);
        // A quit step carries its exit code in the finger field.
        EXPECT_EQ(s[5].finger, 4);
    }
}

// Errors in the text form give the source and line, those in the JSON form the source and the
// step, counted from 1. The JSON rows are parsed under the name input.txt as well, so the form
// does not depend on the file extension.
TEST_F(InputScriptTest, BadStepsNameTheSourceAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 key Escape\n2 key NoSuchKey\n", "input.txt:2: unknown key 'NoSuchKey'"},
        {"x key A\n", "input.txt:1: the frame must be a number, got 'x'"},
        {"0 quit\n", "input.txt:1: frames count from 1"},
        {"1 jump\n", "input.txt:1: unknown command 'jump'"},
        {"1 touch 5\n", "input.txt:1: 'touch' takes x and y"},
        {"1 click\n", "input.txt:1: 'click' takes an object name"},
        {"[{\"frame\": 1}]", "input.txt: step 1: 'do' must be a string"},
        {"[{\"frame\": 1, ", "input.txt: invalid JSON at offset"},
    };
    for (const auto& c : cases) {
        try {
            InputScript::Parse(c.text, "input.txt");
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const std::runtime_error& e) {
            // A substring is enough, because the message for broken JSON goes on with an offset
            // that the table leaves open.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "got: " << e.what();
        }
    }
}

TEST_F(InputScriptTest, ApplyFeedsDueStepsOnceAndReportsMissingClickTargets) {
    auto script = InputScript::Parse("2 keydown A\n2 click Nobody\n4 pause\n6 quit 3\n", "in");
    std::vector<std::string> clicked;
    auto click = [&](const std::string& name) {
        clicked.push_back(name);
        // false tells the script that no object of that name was found.
        return false;
    };
    script.Apply(1, click);
    // The key state is read after BeginFrame, which takes over what Apply has fed in.
    Engine::Input::BeginFrame();
    EXPECT_FALSE(Engine::Input::GetKey(Engine::KeyCode::A));
    script.Apply(3, click);  // frame 2's steps are late but still run
    Engine::Input::BeginFrame();
    EXPECT_TRUE(Engine::Input::GetKeyDown(Engine::KeyCode::A));
    EXPECT_EQ(clicked, std::vector<std::string>{"Nobody"});
    script.Apply(4, click);
    EXPECT_TRUE(Engine::Application::IsPaused());
    EXPECT_FALSE(script.Finished());
    // A frame number far past the last step still runs the quit due at 6, and only then is the
    // script finished.
    script.Apply(100, click);
    EXPECT_TRUE(Engine::Application::QuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), 3);
    EXPECT_TRUE(script.Finished());
    // Apply ran twice more after the click, yet the click was not repeated.
    EXPECT_EQ(clicked.size(), 1u);
}

}  // namespace
}  // namespace Nexil::Player
