#pragma once
// The player's command line.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/core/Screen.h"

namespace Nexil::Player {

struct PlayerOptions {
    std::string gameFolder;
    std::int64_t frameLimit = 0;  // 0: until the game quits
    bool realTime = false;
    double fps = 60.0;
    int screenWidth = 1920;
    int screenHeight = 1080;
    float dpi = 326.0f;
    Engine::ScreenOrientation orientation = Engine::ScreenOrientation::LandscapeLeft;
    std::optional<Engine::Rect> safeArea;  // none: the whole screen
    std::string persistentFolder;          // "": the default under the user's data folder
    Engine::LogType logLevel = Engine::LogType::Log;
    std::string inputScript;
    std::string platform = "linux";
    // Set: write the Lua API annotations to this file and exit without running a game.
    std::string writeAnnotations;
};

struct ParseResult {
    std::optional<PlayerOptions> options;  // none: exit with `exitCode` (help or an error)
    int exitCode = 0;
};

// Prints help and errors itself.
ParseResult ParseCommandLine(int argc, char** argv);

// The folder used when --persistent is not given: $XDG_DATA_HOME (or ~/.local/share) +
// "/nexil/" + the game folder's name.
std::string DefaultPersistentFolder(const std::string& gameFolder);

}  // namespace Nexil::Player
