#pragma once
// CloseWindow: a control whose click sends the host event 1 ("cs2LuaEvent(1, object, nil)")
// to the scripts. Uses the object's button, adding one without transition when there is none.

#include <cstdint>

#include "engine/scene/Component.h"

namespace Engine {
class Button;
}

class CloseWindow : public Engine::Component {
  public:
    static constexpr std::int32_t kEventId = 1;

    void Awake() override;
    void OnDestroy() override;

  private:
    Engine::Button* button_ = nullptr;
    std::uint64_t listener_ = 0;
};
