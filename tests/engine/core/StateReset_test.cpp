/*
 * Checks the process-wide registry of reset functions and the reset of the core modules it drives.
 * ResetAll first runs the registered functions, newest first, and only then clears the core
 * modules, so a registered function can still read core state. Registrations stay in place after a
 * run and after a test ends, which is why the callbacks here must not rely on locals that have
 * gone.
 */
#include "engine/core/StateReset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Screen.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class StateResetTest : public Nexil::Testing::EngineFixture {};
// Registrations are process-wide and kept, so the test uses names of its own.
std::vector<std::string>* gOrder = nullptr;
}  // namespace

TEST_F(StateResetTest, RegisteredResetsRunNewestFirstOnceEach) {
    std::vector<std::string> order;
    gOrder = &order;
    StateReset::Register("test.first", [] {
        if (gOrder)
            gOrder->push_back("first");
    });
    StateReset::Register("test.second", [] {
        if (gOrder)
            gOrder->push_back("second");
    });
    // The name is already taken, so this function is dropped and the earlier one keeps its place;
    // "duplicate" never shows up in the order.
    StateReset::Register("test.first", [] {
        if (gOrder)
            gOrder->push_back("duplicate");
    });
    StateReset::ResetAll();
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    order.clear();
    StateReset::ResetAll();  // still registered
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    // The callbacks stay registered while order is about to be destroyed, so the pointer is
    // cleared to turn later runs into no-ops.
    gOrder = nullptr;
}

TEST_F(StateResetTest, RegisteredResetsRunBeforeTheCoreModules) {
    // Static storage keeps the flag alive for the registered callback, which may run again in
    // later tests. The "or" in the callback stops such a run from turning a true result back to
    // false.
    static bool sawStoreBeforeCoreReset = false;
    KeyValueStore::SetInt("x", 1);
    StateReset::Register("test.core-order", [] {
        // Core state is still there when registered resets run.
        sawStoreBeforeCoreReset = sawStoreBeforeCoreReset || KeyValueStore::GetInt("x") == 1;
    });
    StateReset::ResetAll();
    EXPECT_TRUE(sawStoreBeforeCoreReset);
}

TEST_F(StateResetTest, ResetsEveryCoreModule) {
    // Each module is moved off its default first, so the checks after the reset can fail if a
    // module is skipped.
    Log::SetLevel(LogType::Error);
    Time::frameCount = 9;
    Time::timeScale = 0.0f;
    InputFeed::KeyDown(KeyCode::A);
    Input::BeginFrame();
    Screen::SetResolution(100, 200);
    Application::Quit(2);
    MainThreadDispatcher::Post([] {});
    KeyValueStore::SetInt("k", 1);
    Settings::Set("a.b", "c");

    StateReset::ResetAll();
    Log::EnableStderr(false);
    EXPECT_EQ(Log::Level(), LogType::Log);
    EXPECT_EQ(Time::frameCount, 0);
    EXPECT_EQ(Time::timeScale, 1.0f);
    EXPECT_FALSE(Input::GetKey(KeyCode::A));
    EXPECT_EQ(Screen::width, 1920);
    EXPECT_FALSE(Application::QuitRequested());
    EXPECT_EQ(MainThreadDispatcher::PendingCount(), 0u);
    EXPECT_FALSE(Settings::Has("a.b"));
    Application::SetPersistentDataPath(TempDir() + "/persistent");
    EXPECT_FALSE(KeyValueStore::HasKey("k"));  // forgotten, never saved
}
