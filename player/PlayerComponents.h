#pragma once
// Every component type a game's scenes may name, registered before the boot scene loads.

namespace Nexil::Player {

void RegisterPlayerComponents();

}  // namespace Nexil::Player
