#include "engine/core/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class ClockTest : public Nexil::Testing::EngineFixture {};
}  // namespace

TEST_F(ClockTest, SimulatedClockNeverSleeps) {
    SimulatedClock clock(60.0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 600; ++i)
        EXPECT_DOUBLE_EQ(clock.NextFrame(), 1.0 / 60.0);
    // 10 simulated seconds passed in (far) less than 10 real ones.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NEAR(clock.Now(), 10.0, 1e-9);
    clock.SetFps(10.0);
    EXPECT_DOUBLE_EQ(clock.NextFrame(), 0.1);
    EXPECT_THROW(clock.SetFps(0.0), std::invalid_argument);
    EXPECT_THROW(SimulatedClock(-1.0), std::invalid_argument);
}

TEST_F(ClockTest, RealClockPacesFrames) {
    RealClock clock(200.0);                            // 5 ms frames
    EXPECT_DOUBLE_EQ(clock.NextFrame(), 1.0 / 200.0);  // the first frame is not measured
    const double start = clock.Now();
    double total = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double frame = clock.NextFrame();
        EXPECT_GT(frame, 0.0);
        total += frame;
    }
    // sleep_until never wakes early: four paced frames take at least 20 ms (lower bound only).
    EXPECT_GE(clock.Now() - start, 0.0195);
    EXPECT_GE(total, 0.0195);
}

TEST_F(ClockTest, RealClockUnpacedWithoutARate) {
    RealClock clock(0.0);
    clock.NextFrame();
    EXPECT_GE(clock.NextFrame(), 0.0);
    EXPECT_GE(clock.Now(), 0.0);
}
