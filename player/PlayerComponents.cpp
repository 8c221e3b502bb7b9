#include "player/PlayerComponents.h"

#include "player/SampleComponents.h"

namespace Nexil::Player {

void RegisterPlayerComponents() {
    RegisterSampleComponents();
}

}  // namespace Nexil::Player
