// The core classes as scripts see them: input fed headless, the persistent store, the screen,
// the application and the log, all driven from real Lua.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/lua/lua_core.h"
#include "tests/engine/lua/LuaChecks.h"
#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using namespace Engine;

class LuaCoreTest : public LuaFixture {
  protected:
    void SetUp() override {
        // The core classes are registered before the base SetUp creates the Vm, the same order the
        // base uses for the test classes.
        RegisterLuaCore();
        LuaFixture::SetUp();
        // Defines eq, near and fails as globals, which the scripts given to Run rely on. It needs
        // the Vm that the base SetUp has just made.
        vm().DoString(kLuaCheckHelpers, "checks");
    }
    // A Lua error is recorded as a non-fatal failure, so the C++ lines after a failed script still
    // run.
    void Run(const std::string& code) { RunChecked(vm(), code); }
};

TEST_F(LuaCoreTest, FedInputIsReadFromLuaAfterTheFrameBegins) {
    InputFeed::KeyDown(KeyCode::Space);
    InputFeed::TouchBegin(0, {100, 200});
    InputFeed::MouseButton(0, true);
    InputFeed::MouseMove({5, 6});
    // Fed events wait for BeginFrame: the key is already down on the host side, yet a script still
    // reads it as up.
    Run("eq(Engine.Input.GetKey(Engine.KeyCode.Space), false, 'before the frame')");
    Input::BeginFrame();
    // After one BeginFrame the key, touch and button all count as pressed in this frame. Keys can
    // be given by enum value or by name, an unknown name raises an error, and touch indices start
    // at 0, so with one touch index 1 is out of range. The mouse position gains a z of 0.
    Run(R"(
        local I, K = Engine.Input, Engine.KeyCode
        eq(K.Escape, 27, 'Escape') eq(K.F5, 286, 'F5') eq(K.Mouse0, 323, 'Mouse0')
        eq(I.GetKey(K.Space), true, 'held') eq(I.GetKeyDown(K.Space), true, 'down')
        eq(I.GetKeyDown('space'), true, 'by name') eq(I.GetKey(K.A), false, 'other key')
        eq(I.anyKeyDown, true, 'anyKeyDown')
        eq(I.touchCount, 1, 'touchCount') eq(#I.touches, 1, 'touches')
        local t = I.GetTouch(0)
        eq(t.fingerId, 0, 'finger') eq(t.position, Engine.Vector2(100, 200), 'position')
        eq(t.phase, Engine.TouchPhase.Began, 'phase')
        eq(I.GetMouseButtonDown(0), true, 'mouse down') eq(I.mousePosition, Engine.Vector3(5, 6, 0))
        fails(function() I.GetKey('NoSuchKey') end, 'unknown key name "NoSuchKey"')
        fails(function() I.GetTouch(1) end, 'index 1 out of range (touchCount 1)')
    )");
    // The second frame separates state from change: the mouse button was not released, so it is
    // still held but no longer newly down. The ended touch can still be read in this frame, with
    // phase Ended.
    InputFeed::KeyUp(KeyCode::Space);
    InputFeed::TouchEnd(0, {100, 200});
    Input::BeginFrame();
    Run(R"(
        local I, K = Engine.Input, Engine.KeyCode
        eq(I.GetKey(K.Space), false, 'released') eq(I.GetKeyUp(K.Space), true, 'up')
        eq(I.GetKeyDown(K.Space), false, 'down only for one frame')
        eq(I.GetTouch(0).phase, Engine.TouchPhase.Ended, 'ended')
        eq(I.GetMouseButton(0), true, 'still held') eq(I.GetMouseButtonDown(0), false, 'not down')
    )");
}

TEST_F(LuaCoreTest, KeyValueStoreRoundTripsThroughItsFile) {
    // A missing key yields the type's default or the one passed in. Reading the string 'name' as
    // an integer gives the fallback -1 and does not try to parse it. 'gone' is deleted before
    // Save, so that the file can be checked for its absence.
    Run(R"(
        local S = Engine.KeyValueStore
        eq(S.GetInt('level'), 0, 'int default') eq(S.GetInt('level', 4), 4, 'given default')
        eq(S.GetString('name', 'anon'), 'anon', 'string default') eq(S.HasKey('level'), false)
        S.SetInt('level', 3) S.SetFloat('volume', 0.25) S.SetString('name', 'Ada')
        eq(S.GetInt('name', -1), -1, 'a value keeps its type')
        S.SetString('gone', 'x') S.DeleteKey('gone')
        S.Save()
    )");
    // Fatal on purpose, since the rest of the test reads this file back.
    ASSERT_TRUE(std::filesystem::exists(KeyValueStore::FilePath()));
    KeyValueStore::Reset();  // the next use reads the file again
    // These values can come only from the file, because Reset dropped those in memory.
    Run(R"(
        local S = Engine.KeyValueStore
        eq(S.GetInt('level'), 3, 'level') near(S.GetFloat('volume'), 0.25, 'volume')
        eq(S.GetString('name'), 'Ada', 'name') eq(S.HasKey('gone'), false, 'deleted key')
        S.DeleteAll()
        eq(S.HasKey('level'), false, 'after DeleteAll')
    )");
}

TEST_F(LuaCoreTest, ScreenApplicationAndLog) {
    // The host sets these values first and the script must read the same ones back.
    Screen::SetResolution(1280, 720);
    Screen::safeArea = {0, 40, 1280, 680};
    Application::SetPlatform(RuntimePlatform::Android);
    std::string opened;
    // Stores the address, so that the script's OpenURL call can be checked from C++ afterwards.
    Application::SetOpenURLHook([&](const std::string& url) { opened = url; });
    std::vector<std::string> warnings;
    // Keeping warnings alone lets the test compare with an exact one-element list, whatever else
    // is logged at other levels.
    Log::AddListener([&](const std::string& message, const std::string&, LogType type) {
        if (type == LogType::Warning) {
            warnings.push_back(message);
        }
    });
    // The path is known only at run time, so it is handed to the script as a global instead of
    // being written into the chunk.
    vm().SetGlobal("expectedPath", Application::persistentDataPath());
    // Assigning to width or persistentDataPath must raise an error, while orientation and
    // targetFrameRate accept writes, which the C++ checks below read from the host side.
    Run(R"(
        local S, A = Engine.Screen, Engine.Application
        eq(S.width, 1280, 'width') eq(S.height, 720, 'height')
        eq(S.safeArea, Engine.Rect(0, 40, 1280, 680), 'safeArea')
        fails(function() S.width = 5 end, 'cannot set read-only Engine.Screen.width')
        S.orientation = Engine.ScreenOrientation.Portrait
        eq(A.platform, Engine.RuntimePlatform.Android, 'platform')
        eq(A.isMobilePlatform, true, 'mobile') eq(A.isEditor, false, 'editor')
        eq(A.persistentDataPath, expectedPath, 'persistentDataPath')
        fails(function() A.persistentDataPath = '/' end, 'read-only')
        A.targetFrameRate = 30
        A.OpenURL('https://example.com/help')
        Engine.Log.Warning('low on memory')
        A.Quit(3)
    )");
    EXPECT_EQ(Screen::orientation, ScreenOrientation::Portrait);
    EXPECT_EQ(Application::targetFrameRate, 30);
    EXPECT_EQ(opened, "https://example.com/help");
    EXPECT_EQ(warnings, std::vector<std::string>{"low on memory"});
    // Quit records a request and an exit code and then returns, which is why the test can go on
    // and inspect both.
    EXPECT_TRUE(Application::QuitRequested());
    EXPECT_EQ(Application::ExitCode(), 3);
}

}  // namespace
}  // namespace Nexil::Testing
