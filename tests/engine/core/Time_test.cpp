/*
 * Checks the starting clock values, then changes three of them and confirms that a single reset
 * restores them, including the 0.02 fixed step and the flag for being inside such a step.
 */
#include "engine/core/Time.h"

#include <gtest/gtest.h>

#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class TimeTest : public Nexil::Testing::EngineFixture {};
}  // namespace

TEST_F(TimeTest, DefaultsAndReset) {
    EXPECT_EQ(Time::frameCount, 0);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime, 0.02f);
    EXPECT_FLOAT_EQ(Time::timeScale, 1.0f);
    Time::time = 5;
    Time::fixedDeltaTime = 0.01f;
    Time::inFixedStep = true;
    Time::Reset();
    EXPECT_EQ(Time::time, 0.0);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime, 0.02f);
    EXPECT_FALSE(Time::inFixedStep);
    EXPECT_EQ(Time::SafeFrameCount(), 0);
}
