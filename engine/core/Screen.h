#pragma once
// The screen the game believes it runs on. Headless: every value is set by the host.

#include "engine/core/Math.h"

namespace Engine {

enum class ScreenOrientation : int {
    Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4,
    AutoRotation = 5
};

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

struct Screen {
    static inline int width = 1920;
    static inline int height = 1080;
    static inline float dpi = 326.0f;
    static inline ScreenOrientation orientation = ScreenOrientation::LandscapeLeft;
    static inline Rect safeArea{0, 0, 1920, 1080};
    static inline int sleepTimeout = SleepTimeout::SystemSetting;

    // Sets size and resets the safe area to the full screen.
    static void SetResolution(int w, int h);
    static void Reset();
};

}  // namespace Engine
