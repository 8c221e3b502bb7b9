#include "engine/ui/Button.h"

namespace Engine {

void Button::Invoke() {
    // Copies: a listener may rewire the button.
    const std::vector<PersistentCall> calls = persistentCalls;
    const std::string owner = name();
    for (const PersistentCall& call : calls)
        call.Invoke(owner);
    onClick.Invoke();
}

void Button::OnPointerClick(const PointerEventData&) {
    if (IsInteractable())
        Invoke();
}

}  // namespace Engine
