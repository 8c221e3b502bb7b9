/*
 * Turns the command line into a PlayerOptions. Most options are bound straight to fields of one
 * local object, so the parser fills them and the field defaults survive when an option is absent.
 * The screen size and safe area arrive as text and are split by hand after the parse. Every parse
 * or validation failure, and the help request, leaves through one catch that yields an exit code
 * and no options. The persistent folder is filled in last because its default depends on the game
 * folder.
 */
#include "player/PlayerOptions.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace Nexil::Player {
namespace {

// The parser matches these keys ignoring case and stores the mapped enum value; a name outside the
// table is a parse error.
const std::map<std::string, Engine::ScreenOrientation> kOrientations = {
    {"portrait", Engine::ScreenOrientation::Portrait},
    {"portrait-upside-down", Engine::ScreenOrientation::PortraitUpsideDown},
    {"landscape-left", Engine::ScreenOrientation::LandscapeLeft},
    {"landscape-right", Engine::ScreenOrientation::LandscapeRight},
};

const std::map<std::string, Engine::LogType> kLevels = {
    {"error", Engine::LogType::Error},
    {"warning", Engine::LogType::Warning},
    {"log", Engine::LogType::Log},
};

}  // namespace

// Only computes a path; nothing is created here. With XDG_DATA_HOME unset and HOME=/home/u,
// "games/demo" gives /home/u/.local/share/nexil/demo. Two game folders with the same last name get
// the same result.
std::string DefaultPersistentFolder(const std::string& gameFolder) {
    std::filesystem::path base;
    // A variable that is set but empty counts as unset; otherwise the base would be a relative
    // path.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local/share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    // Resolving the path first gives "." the real name of the current folder. The root folder has
    // no file name, so it falls back to "game".
    auto name = std::filesystem::weakly_canonical(gameFolder).filename().string();
    return (base / "nexil" / (name.empty() ? "game" : name)).string();
}

ParseResult ParseCommandLine(int argc, char** argv) {
    PlayerOptions o;
    CLI::App app{
        "nexil-player: runs a game folder headless. GAME_FOLDER/app holds the built-in resources\n"
        "(resources/), the settings (settings.json) and the boot scene (settings key\n"
        "\"bootScene\", default \"boot.scene.json\"). Exits 0 when the game quits (or with the\n"
        "code it quits with) or the frame limit is reached.",
        "nexil-player"};
    app.add_option("GAME_FOLDER", o.gameFolder,
                   "The game folder to run (not needed with --write-annotations)");
    app.add_option("-n,--frames", o.frameLimit, "Stop after this many frames (0: no limit)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--realtime", o.realTime,
                 "Pace frames on the wall clock instead of simulating them without sleeping");
    // The lower bound of 1 rules out zero and negative rates, so a frame lasts between 1 ms and 1
    // s.
    app.add_option("--fps", o.fps, "Frame rate, simulated or paced (default 60)")
        ->check(CLI::Range(1.0, 1000.0));
    std::string screen;
    app.add_option("--screen", screen, "Screen size WIDTHxHEIGHT in pixels (default 1920x1080)");
    app.add_option("--dpi", o.dpi, "Screen dots per inch (default 326)")
        ->check(CLI::PositiveNumber);
    app.add_option("--orientation", o.orientation,
                   "portrait, portrait-upside-down, landscape-left (default) or landscape-right")
        ->transform(CLI::CheckedTransformer(kOrientations, CLI::ignore_case));
    std::string safeArea;
    app.add_option("--safe-area", safeArea,
                   "Safe area X,Y,WIDTH,HEIGHT in pixels from the bottom left (default: the "
                   "whole screen)");
    app.add_option("--persistent", o.persistentFolder,
                   "Persistent data folder (default $XDG_DATA_HOME/nexil/<game folder name>)");
    app.add_option("--log-level", o.logLevel, "Lowest log type shown: error, warning or log")
        ->transform(CLI::CheckedTransformer(kLevels, CLI::ignore_case));
    app.add_option("--input", o.inputScript,
                   "Input script: at given frames press keys, touch, move, click objects by "
                   "name, pause, resume, quit (text or JSON; see player/InputScript.h)");
    app.add_option("--platform", o.platform,
                   "The platform the game believes it runs on: linux (default), android, ios, "
                   "editor")
        ->check(CLI::IsMember({"linux", "android", "ios", "editor"}, CLI::ignore_case));
    app.add_option("--write-annotations", o.writeAnnotations,
                   "Write the Lua language-server annotations of every class scripts can use to "
                   "this file and exit");

    // The hand-written checks sit inside the try so that they report and exit the same way as the
    // parser's own errors.
    try {
        app.parse(argc, argv);
        // GAME_FOLDER can't be declared required, because --write-annotations works without it, so
        // the rule is applied here.
        if (o.gameFolder.empty() && o.writeAnnotations.empty()) {
            throw CLI::RequiredError("GAME_FOLDER");
        }
        if (!screen.empty()) {
            char x = 0;
            char rest = 0;
            // The last %c is there to catch trailing text: "1280x720" converts three items and
            // passes, "1280x720p" converts four and is refused, and "1280" converts only one. The
            // fields may already be overwritten on failure, but then the options are not returned.
            if (std::sscanf(screen.c_str(), "%d%c%d%c", &o.screenWidth, &x, &o.screenHeight,
                            &rest) != 3 ||
                (x != 'x' && x != 'X') || o.screenWidth <= 0 || o.screenHeight <= 0) {
                throw CLI::ValidationError("--screen",
                                           "expected WIDTHxHEIGHT, got '" + screen + "'");
            }
        }
        if (!safeArea.empty()) {
            Engine::Rect r;
            char rest = 0;
            // As with the screen size, a fifth conversion means trailing text, so exactly four are
            // accepted. The origin may be zero or negative; the width and height must be positive.
            if (std::sscanf(safeArea.c_str(), "%f,%f,%f,%f%c", &r.x, &r.y, &r.width, &r.height,
                            &rest) != 4 ||
                r.width <= 0 || r.height <= 0) {
                throw CLI::ValidationError("--safe-area",
                                           "expected X,Y,WIDTH,HEIGHT, got '" + safeArea + "'");
            }
            o.safeArea = r;
        }
    } catch (const CLI::ParseError& e) {
        // Prints the help or the error message and returns its exit code, which is 0 for help.
        return {std::nullopt, app.exit(e)};
    }
    // Stays empty when only --write-annotations was given, since there is no folder name to derive
    // it from.
    if (o.persistentFolder.empty() && !o.gameFolder.empty()) {
        o.persistentFolder = DefaultPersistentFolder(o.gameFolder);
    }
    return {o, 0};
}

}  // namespace Nexil::Player
