/*
 * Changes the shared screen values: SetResolution leaves dpi, orientation and sleep timeout alone,
 * while Reset restores the header's initial values.
 */
#include "engine/core/Screen.h"

namespace Engine {

void Screen::SetResolution(int w, int h) {
    width = w;
    height = h;
    safeArea = Rect{0, 0, static_cast<float>(w), static_cast<float>(h)};
}

void Screen::Reset() {
    width = 1920;
    height = 1080;
    dpi = 326.0f;
    orientation = ScreenOrientation::LandscapeLeft;
    safeArea = Rect{0, 0, 1920, 1080};
    sleepTimeout = SleepTimeout::SystemSetting;
}

}  // namespace Engine
