/*
 * Checks the process-wide Application state: quit request and exit code, pause flag, platform,
 * paths, URL hook and the listener lists. That state is static and several tests assert defaults
 * without setting them first, so values left behind by an earlier test would break them. Listeners
 * are added under an id, fire from SetPaused or NotifyQuit, and can be taken out by that id even
 * while a notification is under way.
 */
#include "engine/core/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class ApplicationTest : public Nexil::Testing::EngineFixture {};
}  // namespace

TEST_F(ApplicationTest, QuitSetsTheRequestAndExitCode) {
    EXPECT_FALSE(Application::QuitRequested());
    Application::Quit(3);
    EXPECT_TRUE(Application::QuitRequested());
    EXPECT_EQ(Application::ExitCode(), 3);
}

TEST_F(ApplicationTest, NotifyQuitRunsListenersOnce) {
    int quits = 0;
    Application::AddQuitListener([&] { ++quits; });
    // Adds 100 rather than 1, so a removal that failed would show as 101 and not be mistaken for a
    // double notification.
    const int removed = Application::AddQuitListener([&] { quits += 100; });
    Application::RemoveListener(removed);
    Application::NotifyQuit();
    // The second call must find nothing left to run; otherwise quits would be 2.
    Application::NotifyQuit();
    EXPECT_EQ(quits, 1);
}

TEST_F(ApplicationTest, PauseListenersRunOnChangeOnly) {
    std::vector<bool> seen;
    Application::AddPauseListener([&](bool p) { seen.push_back(p); });
    // The state is already unpaused, so this call must stay silent. Of the four calls only the
    // second and the last change the flag, which gives true, then false.
    Application::SetPaused(false);
    Application::SetPaused(true);
    Application::SetPaused(true);
    EXPECT_TRUE(Application::IsPaused());
    Application::SetPaused(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(ApplicationTest, ListenerRemovedDuringNotificationDoesNotRun) {
    int second = 0;
    int secondId = 0;
    // Captures secondId by reference because the id exists only after the next registration. This
    // listener runs first and removes the other before its turn, so walking a plain copy of the
    // list would wrongly leave second at 1.
    Application::AddPauseListener([&](bool) { Application::RemoveListener(secondId); });
    secondId = Application::AddPauseListener([&](bool) { ++second; });
    Application::SetPaused(true);
    EXPECT_EQ(second, 0);
}

TEST_F(ApplicationTest, OpenURLGoesToTheHook) {
    std::vector<std::string> logged;
    Log::AddListener(
        [&](const std::string& m, const std::string&, LogType) { logged.push_back(m); });
    Application::OpenURL("https://example.com/a b");
    // With no hook set the URL ends up in the log, with its space left unescaped.
    EXPECT_EQ(logged, (std::vector<std::string>{"Application.OpenURL: https://example.com/a b"}));
    std::string opened;
    Application::SetOpenURLHook([&](const std::string& u) { opened = u; });
    Application::OpenURL("x://y");
    EXPECT_EQ(opened, "x://y");
    // Still one entry: once a hook is set it replaces the log message instead of adding to it.
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(ApplicationTest, PlatformDefaultsAndDerivedFlags) {
    EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(Application::isEditor());
    EXPECT_FALSE(Application::isMobilePlatform());
    Application::SetPlatform(RuntimePlatform::Android);
    EXPECT_TRUE(Application::isMobilePlatform());
    Application::SetPlatform(RuntimePlatform::IPhonePlayer);
    EXPECT_TRUE(Application::isMobilePlatform());
    Application::SetPlatform(RuntimePlatform::WindowsEditor);
    EXPECT_TRUE(Application::isEditor());
    EXPECT_FALSE(Application::isMobilePlatform());
    // Pins the number behind the name, so an enumerator inserted ahead of Android that shifts its
    // value fails here.
    EXPECT_EQ(static_cast<int>(RuntimePlatform::Android), 11);
    EXPECT_EQ(Application::targetFrameRate, 60);
}

TEST_F(ApplicationTest, PersistentDataPathIsCreated) {
    const std::string path = Files::Join(TempDir(), "deep/er/data");
    Application::SetPersistentDataPath(path);
    EXPECT_EQ(Application::persistentDataPath(), path);
    EXPECT_TRUE(Files::IsDirectory(path));
    Application::SetAppPath("/some/app");
    EXPECT_EQ(Application::appPath(), "/some/app");
}

TEST_F(ApplicationTest, ResetRestoresDefaults) {
    Application::Quit(1);
    Application::SetPaused(true);
    Application::SetPlatform(RuntimePlatform::Android);
    Application::targetFrameRate = 30;
    int quits = 0;
    Application::AddQuitListener([&] { ++quits; });
    Application::Reset();
    EXPECT_FALSE(Application::QuitRequested());
    EXPECT_EQ(Application::ExitCode(), 0);
    EXPECT_FALSE(Application::IsPaused());
    EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_EQ(Application::targetFrameRate, 60);
    // NotifyQuit has not run before in this test, so a count of zero shows that Reset dropped the
    // listener, not that the once-only rule held it back.
    Application::NotifyQuit();
    EXPECT_EQ(quits, 0);
}
