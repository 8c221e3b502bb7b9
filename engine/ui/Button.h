#pragma once
// Button: raises onClick when clicked while interactable and active. Listeners come from the
// scene file (persistent calls, run first, in order) and from code or scripts (onClick).

#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/PointerEvents.h"
#include "engine/ui/PersistentCall.h"
#include "engine/ui/UIEvent.h"

namespace Engine {

enum class Transition : int { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };

class Button : public Component, public IPointerClickHandler {
  public:
    bool interactable = true;
    Transition transition = Transition::ColorTint;
    // Serialised as "onClick".
    std::vector<PersistentCall> persistentCalls;
    UIEvent<> onClick{this};

    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
    // Runs the listeners whatever the state (what a script's button.onClick:Invoke() does).
    void Invoke();
    // A click: ignored unless interactable and active.
    void OnPointerClick(const PointerEventData& eventData) override;
};

}  // namespace Engine
