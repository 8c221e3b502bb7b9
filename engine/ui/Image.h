#pragma once
// Image: a UI picture drawn from a sprite, tinted by a colour. Filled images show the part
// fillAmount (0..1) of the sprite, which is what progress bars use.

#include <memory>

#include "engine/core/Math.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Component.h"

namespace Engine {

enum class ImageType : int { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod : int {
    Horizontal = 0,
    Vertical = 1,
    Radial90 = 2,
    Radial180 = 3,
    Radial360 = 4
};

class Image : public Component {
  public:
    std::shared_ptr<Sprite> sprite;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool preserveAspect = false;

    float fillAmount() const { return fillAmount_; }
    // Clamped to 0..1; NaN counts as 0.
    void SetFillAmount(float amount);

  private:
    float fillAmount_ = 1.0f;
};

}  // namespace Engine
