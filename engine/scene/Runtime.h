#pragma once
// Runtime: the frame loop with the scene attached. It registers the scene's phases (Start,
// FixedUpdate, Update, Routines, LateUpdate, EndOfFrame), forwards application pause to the
// components and shuts the scene down.

#include <cstdint>
#include <memory>

#include "engine/core/Clock.h"
#include "engine/core/FrameLoop.h"

namespace Engine {

class Runtime {
  public:
    explicit Runtime(std::unique_ptr<Clock> clock = nullptr);  // simulated 60 fps by default
    ~Runtime();  // shuts down if Shutdown was not called
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    FrameLoop& loop() { return loop_; }
    void RunFrame() { loop_.RunFrame(); }
    // Frames until a quit is requested or maxFrames ran (0: no limit).
    std::int64_t Run(std::int64_t maxFrames = 0) { return loop_.Run(maxFrames); }

    // Quit listeners (Application::NotifyQuit), OnApplicationQuit to components, destruction
    // of every object (OnDisable, OnDestroy), then the engine-wide state reset. Once only.
    void Shutdown();
    bool isShutDown() const { return shutDown_; }

  private:
    FrameLoop loop_;
    int pauseListener_ = 0;
    bool shutDown_ = false;
};

}  // namespace Engine
