// Runs the real nexil-player executable on small game folders and checks its exit code and log.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/core/Files.h"
#include "tests/support/EngineFixture.h"

namespace {

struct RunResult {
    // -1 stands for a player that could not be started or did not exit normally, so it never
    // equals an expected code.
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs the player through the shell and waits for it to end. args is pasted into the command as it
// is, so a path with a space would fall apart into two arguments.
RunResult RunPlayer(const std::string& args) {
    // stderr is merged into stdout, since popen reads only stdout and the tests look for log lines
    // and error messages in one text.
    const std::string command = std::string(NEXIL_PLAYER_EXE) + " " + args + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // The pipe is read to its end before pclose; a player that filled an unread pipe would block
    // and never exit.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code. A player ended by a signal has no exit code
    // and keeps -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class NexilPlayerTest : public Nexil::Testing::EngineFixture {
  protected:
    std::string SampleGame() const { return SourcePath("tests/data/sample-game"); }
    // Begins with a space so that it can be appended straight to the game folder. It keeps the
    // player's stored data inside the test's own temporary folder.
    std::string Persistent() const { return " --persistent " + TempDir() + "/persistent"; }
    std::string WriteFile(const std::string& name, const std::string& text) const {
        const std::string path = TempDir() + "/" + name;
        Engine::Files::WriteAll(path, text);
        return path;
    }
};

// Checks only that each name occurs somewhere in the help, so the wording can change freely, but a
// renamed or dropped option has to be changed here too.
TEST_F(NexilPlayerTest, HelpExplainsEveryOption) {
    auto r = RunPlayer("--help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--frames", "--realtime", "--fps", "--screen", "--dpi",
                               "--orientation", "--safe-area", "--persistent", "--log-level",
                               "--input", "--platform", "--write-annotations", "GAME_FOLDER"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
}

TEST_F(NexilPlayerTest, SampleGameRunsUntilItQuitsItself) {
    // No frame limit is given, so the run ends only because the game itself quits; a sample game
    // that stopped doing so would hang this test.
    auto r = RunPlayer(SampleGame() + Persistent());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Game: Start"), std::string::npos);
    EXPECT_NE(r.output.find("nexil-player: the game quit after 121 frames"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Hidden: Awake"), std::string::npos) << "inactive object woke up";
    // Quitting has to tear the scene down properly, so that components still get their OnDestroy.
    EXPECT_NE(r.output.find("Spinner: OnDestroy"), std::string::npos);
}

TEST_F(NexilPlayerTest, FrameLimitEndsTheRunWithCodeZero) {
    // 10 is well below the 121 frames after which the sample game quits by itself, so it must be
    // the limit that ends this run.
    auto r = RunPlayer(SampleGame() + Persistent() + " --frames 10");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("frame limit reached after 10 frames"), std::string::npos) << r.output;
}

TEST_F(NexilPlayerTest, InputScriptDrivesKeysClicksPauseAndQuit) {
    const auto script = WriteFile("input.txt",
                                  "3 key Escape\n"
                                  "4 click Game\n"
                                  "5 touch 100 200\n"
                                  "6 pause\n"
                                  "7 resume\n"
                                  "8 quit 5\n");
    auto r = RunPlayer(SampleGame() + Persistent() + " --input " + script);
    // The code comes from the script's last line, quit 5, and not from the game, which would end
    // with 0.
    EXPECT_EQ(r.exitCode, 5) << r.output;
    // The frame numbers in the log are those of the script: a step given for frame 3 is seen by
    // the game's components in frame 3, not one later.
    for (const char* line : {"[frame 3] Log: InputLogger: key Escape down",
                             "[frame 4] Log: InputLogger: 'Game' clicked",
                             "[frame 5] Log: InputLogger: touch 0 began at (100, 200)",
                             "Game: OnApplicationPause true", "Game: OnApplicationPause false",
                             "the game quit after 8 frames"}) {
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    }
}

TEST_F(NexilPlayerTest, BadInputsFailWithAClearMessage) {
    const auto badScene = TempDir() + "/bad-game";
    // The scene is valid JSON in the right place, so the folder counts as a game and the run fails
    // only at the unknown component type.
    Engine::Files::WriteAll(
        badScene + "/app/boot.scene.json",
        R"({"objects": [{"name": "A", "components": [{"type": "NoSuchType"}]}]})");
    const auto badScript = WriteFile("bad-input.txt", "1 key Nope\n");
    // The exit codes tell the kinds of failure apart: 2 when the game folder, scene or input
    // script cannot be used, 105 when an option has a malformed value, 106 when the game folder is
    // not given at all.
    const struct {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {TempDir() + "/missing" + Persistent(), 2, "is not a game folder"},
        {badScene + Persistent(), 2, "NoSuchType"},
        {SampleGame() + Persistent() + " --input " + badScript, 2, "bad-input.txt:1: unknown key"},
        {SampleGame() + Persistent() + " --screen 12by3", 105, "--screen"},
        {SampleGame() + Persistent() + " --orientation sideways", 105, "--orientation"},
        {Persistent(), 106, "GAME_FOLDER is required"},
    };
    for (const auto& c : cases) {
        auto r = RunPlayer(c.args);
        // The arguments are printed with a failure because the rows share this one check and have
        // no names.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST_F(NexilPlayerTest, ScreenOptionsReachTheGame) {
    // The store survives between runs in the persistent folder; the screen size shows in the
    // start line.
    auto r = RunPlayer(SampleGame() + Persistent() + " --frames 1 --screen 1280x720 --fps 30");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("(1280x720, 30 fps simulated)"), std::string::npos) << r.output;
}

TEST_F(NexilPlayerTest, WritesTheLuaAnnotationsWithoutAGame) {
    // The test does not create the api folder, so the player has to make it before it writes the
    // file.
    const std::string path = TempDir() + "/api/engine.lua";
    auto r = RunPlayer("--write-annotations " + path);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // With this option the player writes the file and ends without starting a game, so the line
    // that announces a run must be missing.
    EXPECT_EQ(r.output.find("nexil-player: running"), std::string::npos) << r.output;
    const std::string text = Engine::Files::ReadAll(path);
    // The newlines around the text pin whole lines, so a longer line that merely contains one of
    // these does not count. The first entry has none in front, which lets it stand at the very
    // start of the file.
    for (const char* line :
         {"---@meta\n", "\n---@class Engine.SceneObject : Engine.Object\n",
          "\n---@class Engine.RectNode : Engine.Node\n", "\n---@field deltaTime number\n",
          "\n---@enum Engine.KeyCode\n", "\n    Escape = 27,\n",
          "\nfunction Engine.SceneObject:AddComponent(type) end\n",
          "\nfunction Engine.Node:GetChild(index) end\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    auto bad = RunPlayer("--write-annotations " + TempDir());  // a folder, not a file
    EXPECT_EQ(bad.exitCode, 2) << bad.output;
    EXPECT_NE(bad.output.find("cannot write the annotations"), std::string::npos) << bad.output;
}

}  // namespace
