#include "engine/core/Clock.h"

#include <stdexcept>
#include <thread>

namespace Engine {

namespace {
double CheckedFrame(double fps) {
    if (!(fps > 0.0))
        throw std::invalid_argument("SimulatedClock: fps must be positive");
    return 1.0 / fps;
}
}  // namespace

SimulatedClock::SimulatedClock(double fps) : frame_(CheckedFrame(fps)) {}

double SimulatedClock::NextFrame() {
    now_ += frame_;
    return frame_;
}

void SimulatedClock::SetFps(double fps) {
    frame_ = CheckedFrame(fps);
}

// fps <= 0 means unpaced: frames run back to back.
RealClock::RealClock(double fps)
    : frame_(fps > 0.0 ? std::chrono::duration_cast<Steady::duration>(
                             std::chrono::duration<double>(1.0 / fps))
                       : Steady::duration::zero()),
      start_(Steady::now()),
      last_(start_),
      next_(start_) {}

double RealClock::NextFrame() {
    if (first_) {
        // The first frame has no predecessor to measure: report the nominal length.
        first_ = false;
        last_ = Steady::now();
        next_ = last_ + frame_;
        return std::chrono::duration<double>(frame_).count();
    }
    if (frame_ > Steady::duration::zero())
        std::this_thread::sleep_until(next_);
    const Steady::time_point now = Steady::now();
    const double length = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    next_ += frame_;
    // Fallen behind by more than a frame (a long frame): pace from now instead of bursting.
    if (next_ + frame_ < now)
        next_ = now + frame_;
    return length;
}

double RealClock::Now() const {
    return std::chrono::duration<double>(Steady::now() - start_).count();
}

}  // namespace Engine
