#include "engine/core/Application.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Engine {

int Application::targetFrameRate = 60;

namespace {

struct ApplicationState {
    std::atomic<bool> quitRequested{false};  // Quit may come from any thread
    std::atomic<int> exitCode{0};
    bool quitNotified = false;
    bool paused = false;
    std::function<void(const std::string&)> openURLHook;
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string persistentDataPath;
    std::string appPath;
    int nextListenerId = 1;
    std::vector<std::pair<int, Application::PauseListener>> pauseListeners;
    std::vector<std::pair<int, Application::QuitListener>> quitListeners;
};

ApplicationState& S() {
    static ApplicationState* state = new ApplicationState;
    return *state;
}

template <typename List>
bool Contains(const List& list, int id) {
    return std::any_of(list.begin(), list.end(), [id](const auto& p) { return p.first == id; });
}

// Runs a snapshot of `list`, skipping listeners removed meanwhile; logs what they throw.
template <typename List, typename... Args>
void RunListeners(const List& list, const char* what, Args... args) {
    const List snapshot = list;
    for (const auto& [id, fn] : snapshot) {
        if (!Contains(list, id))
            continue;
        try {
            fn(args...);
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("Application: a {} listener threw: {}", what, e.what()));
        } catch (...) {
            Log::Exception(
                fmt::format("Application: a {} listener threw an unknown exception", what));
        }
    }
}

}  // namespace

void Application::Quit(int exitCode) {
    S().exitCode.store(exitCode);
    S().quitRequested.store(true);
}

bool Application::QuitRequested() {
    return S().quitRequested.load();
}
int Application::ExitCode() {
    return S().exitCode.load();
}

bool Application::IsPaused() {
    return S().paused;
}

void Application::SetPaused(bool paused) {
    ApplicationState& s = S();
    if (s.paused == paused)
        return;
    s.paused = paused;
    RunListeners(s.pauseListeners, "pause", paused);
}

void Application::OpenURL(const std::string& url) {
    ApplicationState& s = S();
    if (s.openURLHook) {
        auto hook = s.openURLHook;  // the hook may replace itself
        hook(url);
    } else {
        Log::Info("Application.OpenURL: " + url);
    }
}

void Application::SetOpenURLHook(std::function<void(const std::string&)> hook) {
    S().openURLHook = std::move(hook);
}

RuntimePlatform Application::platform() {
    return S().platform;
}
void Application::SetPlatform(RuntimePlatform platform) {
    S().platform = platform;
}

bool Application::isEditor() {
    switch (S().platform) {
        case RuntimePlatform::LinuxEditor:
        case RuntimePlatform::WindowsEditor:
        case RuntimePlatform::OSXEditor:
            return true;
        default:
            return false;
    }
}

bool Application::isMobilePlatform() {
    const RuntimePlatform p = S().platform;
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

const std::string& Application::persistentDataPath() {
    return S().persistentDataPath;
}

void Application::SetPersistentDataPath(std::string path) {
    if (!path.empty()) {
        try {
            Files::CreateDirectories(path);
        } catch (const std::exception& e) {
            Log::Warning(
                fmt::format("Application: cannot create the persistent data folder: {}", e.what()));
        }
    }
    S().persistentDataPath = std::move(path);
}

const std::string& Application::appPath() {
    return S().appPath;
}
void Application::SetAppPath(std::string path) {
    S().appPath = std::move(path);
}

int Application::AddPauseListener(PauseListener listener) {
    ApplicationState& s = S();
    const int id = s.nextListenerId++;
    s.pauseListeners.emplace_back(id, std::move(listener));
    return id;
}

int Application::AddQuitListener(QuitListener listener) {
    ApplicationState& s = S();
    const int id = s.nextListenerId++;
    s.quitListeners.emplace_back(id, std::move(listener));
    return id;
}

void Application::RemoveListener(int id) {
    ApplicationState& s = S();
    std::erase_if(s.pauseListeners, [id](const auto& p) { return p.first == id; });
    std::erase_if(s.quitListeners, [id](const auto& p) { return p.first == id; });
}

void Application::NotifyQuit() {
    ApplicationState& s = S();
    if (s.quitNotified)
        return;
    s.quitNotified = true;
    RunListeners(s.quitListeners, "quit");
}

void Application::Reset() {
    ApplicationState& s = S();
    s.quitRequested.store(false);
    s.exitCode.store(0);
    s.quitNotified = false;
    s.paused = false;
    s.openURLHook = nullptr;
    s.platform = RuntimePlatform::LinuxPlayer;
    s.persistentDataPath.clear();
    s.appPath.clear();
    s.pauseListeners.clear();
    s.quitListeners.clear();
    targetFrameRate = 60;
}

}  // namespace Engine
