#pragma once
// Where frame times come from: simulated (tests, headless runs) or the wall clock.

#include <chrono>
#include <memory>

namespace Engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks as needed and returns the unscaled length of the frame about to run, in seconds.
    virtual double NextFrame() = 0;
    // Seconds since the clock was created, in the clock's own time base.
    virtual double Now() const = 0;
};

// Every frame lasts exactly 1/fps seconds; nothing sleeps.
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(double fps = 60.0);
    double NextFrame() override;
    double Now() const override { return now_; }
    void SetFps(double fps);

private:
    double frame_;
    double now_ = 0.0;
};

// Paces frames to a target rate on the steady clock and reports the real frame length.
class RealClock final : public Clock {
public:
    explicit RealClock(double fps = 60.0);
    double NextFrame() override;
    double Now() const override;

private:
    using Steady = std::chrono::steady_clock;
    Steady::duration frame_;
    Steady::time_point start_;
    Steady::time_point last_;
    Steady::time_point next_;
    bool first_ = true;
};

}  // namespace Engine
