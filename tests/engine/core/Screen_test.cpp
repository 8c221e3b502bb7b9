/*
 * Checks that a resolution change replaces a stale safe area with one covering the new size, and
 * that a reset brings back the 1920-wide landscape defaults.
 */
#include "engine/core/Screen.h"

#include <gtest/gtest.h>

#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class ScreenTest : public Nexil::Testing::EngineFixture {};
}  // namespace

TEST_F(ScreenTest, SetResolutionResetsTheSafeArea) {
    // An unrelated rectangle is stored first, so a pass cannot come from a value left untouched.
    Screen::safeArea = Rect{10, 10, 100, 100};
    Screen::SetResolution(1080, 2340);
    EXPECT_EQ(Screen::width, 1080);
    EXPECT_EQ(Screen::height, 2340);
    EXPECT_EQ(Screen::safeArea, (Rect{0, 0, 1080, 2340}));
    Screen::orientation = ScreenOrientation::Portrait;
    Screen::Reset();
    EXPECT_EQ(Screen::width, 1920);
    EXPECT_EQ(Screen::orientation, ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::sleepTimeout, SleepTimeout::SystemSetting);
}
