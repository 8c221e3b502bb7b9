#include "framework/net/NetWorkers.h"

namespace Nexil {

Engine::WorkerThreads& NetWorkers::Shared() {
    // Two threads: one client's receives run one at a time, so more threads only help many
    // clients, and sends complete beside receives.
    static Engine::WorkerThreads workers(2);
    return workers;
}

}  // namespace Nexil
