// nexil-player GAME_FOLDER [options]: see --help.

#include "player/GamePlayer.h"
#include "player/PlayerOptions.h"

int main(int argc, char** argv) {
    auto parsed = Nexil::Player::ParseCommandLine(argc, argv);
    // No options means help or an error was already printed, so it exits before a player is built.
    if (!parsed.options) {
        return parsed.exitCode;
    }
    Nexil::Player::GamePlayer player(*parsed.options);
    return player.Run();
}
