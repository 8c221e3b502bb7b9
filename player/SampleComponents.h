#pragma once
// Small diagnostic components for headless runs and the sample game: they make the engine's
// moments and the fed input visible in the log, and end a run on their own.

#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/PointerEvents.h"

namespace Nexil::Player {

// Logs "<label>: <Moment>" for each lifecycle moment (per-frame moments only with everyFrame).
class LifecycleLogger : public Engine::Component {
  public:
    std::string label = "LifecycleLogger";
    bool everyFrame = false;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void Write(const std::string& moment) const;
};

// Quits the application after a number of frames or seconds (whichever is set and comes first).
class QuitTimer : public Engine::Component {
  public:
    int frames = 0;
    float seconds = 0.0f;
    int exitCode = 0;

    void Start() override;
    void Update() override;

  private:
    int elapsedFrames_ = 0;
    float elapsedSeconds_ = 0.0f;
};

// Rotates its node by `degreesPerSecond` (Euler) every frame.
class Spinner : public Engine::Component {
  public:
    Engine::Vector3 degreesPerSecond{0, 90, 0};
    void Update() override;
};

// Logs keys going down, touches beginning and ending, and clicks on its object.
class InputLogger : public Engine::Component, public Engine::IPointerClickHandler {
  public:
    void Update() override;
    void OnPointerClick(const Engine::PointerEventData& eventData) override;
};

void RegisterSampleComponents();

}  // namespace Nexil::Player
