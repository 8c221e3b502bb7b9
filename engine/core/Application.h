#pragma once
// Application-wide state and requests: quit, pause, URLs, platform, folders.

#include <functional>
#include <string>

namespace Engine {

enum class RuntimePlatform : int {
    LinuxPlayer = 13, WindowsPlayer = 2, OSXPlayer = 1, Android = 11, IPhonePlayer = 8,
    LinuxEditor = 16, WindowsEditor = 7, OSXEditor = 0
};

class Application {
public:
    // Requests a quit; the frame loop finishes the current frame, then sends the quit
    // notifications and destroys everything.
    static void Quit(int exitCode = 0);
    static bool QuitRequested();
    static int ExitCode();

    static bool IsPaused();
    // Pause or resume; listeners (components' pause notifications) run at once on the
    // calling (main) thread when the state changes.
    static void SetPaused(bool paused);

    // Handed to the hook (the player's default logs it); never run as a command.
    static void OpenURL(const std::string& url);
    static void SetOpenURLHook(std::function<void(const std::string&)> hook);

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool isEditor();
    static bool isMobilePlatform();

    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);  // created when missing
    // The app folder: built-in resources, boot scene, settings.
    static const std::string& appPath();
    static void SetAppPath(std::string path);

    static int targetFrameRate;

    using PauseListener = std::function<void(bool paused)>;
    using QuitListener = std::function<void()>;
    static int AddPauseListener(PauseListener listener);
    static int AddQuitListener(QuitListener listener);
    static void RemoveListener(int id);
    // Frame loop: runs the quit listeners once.
    static void NotifyQuit();

    static void Reset();
};

}  // namespace Engine
