#pragma once
// Runs one game folder headless: sets up the platform the game sees, loads the boot scene and
// drives frames until the game quits or the frame limit is reached.

#include <cstdint>
#include <functional>

#include "player/PlayerOptions.h"

namespace Nexil::Player {

struct RunSummary {
    int exitCode = 0;
    std::int64_t frames = 0;
    double simulatedSeconds = 0.0;
    bool quitByGame = false;
};

class GamePlayer {
  public:
    // Registers component types the boot scene may name; the player adds its own and those of
    // every linked module before loading.
    using Registration = std::function<void()>;

    explicit GamePlayer(PlayerOptions options);

    // Returns the process exit code: the game's own when it quit, 0 at the frame limit, 2
    // when the folder, its settings, the boot scene or the input script is bad (with the
    // reason in the log). With --write-annotations it only writes the annotation file (0, or
    // 2 when it cannot be written).
    int Run();
    const RunSummary& summary() const { return summary_; }

  private:
    int WriteAnnotations();
    void ApplyPlatform() const;
    PlayerOptions options_;
    RunSummary summary_;
};

}  // namespace Nexil::Player
