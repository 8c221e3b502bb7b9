#pragma once
// Pointer events delivered to components. The UI layer's event system raises them from touches
// and the mouse; headless drivers (the player's input script) raise clicks on named objects.

#include "engine/core/Math.h"

namespace Engine {

struct PointerEventData {
    Vector2 position{};
    int button = 0;  // 0 left, 1 right, 2 middle
    int clickCount = 1;
};

class IPointerClickHandler {
  public:
    virtual void OnPointerClick(const PointerEventData& eventData) = 0;

  protected:
    ~IPointerClickHandler() = default;
};

}  // namespace Engine
