#pragma once
// The worker threads on which every socket of the framework completes: one process-wide pool,
// started on first use and kept until the process ends (sockets may outlive a test's or a
// scene's state, never the context they were made on).

#include <asio/io_context.hpp>

#include "engine/net/WorkerThreads.h"

namespace Nexil {

class NetWorkers {
  public:
    static Engine::WorkerThreads& Shared();
    static asio::io_context& Context() { return Shared().context(); }
};

}  // namespace Nexil
