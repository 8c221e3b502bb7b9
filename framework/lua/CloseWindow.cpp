/*
 * Hooks a click listener to the object's button in Awake, forwards each click to
 * LuaAdapter::CS2LuaEvent, and unhooks it in OnDestroy by the stored listener id.
 */
#include "framework/lua/CloseWindow.h"

#include <optional>

#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "framework/lua/LuaAdapter.h"

void CloseWindow::Awake() {
    button_ = sceneObject().GetComponent<Engine::Button>();
    if (!button_) {
        button_ = &sceneObject().AddComponent<Engine::Button>();
        button_->transition = Engine::Transition::None;
    }
    // The listener holds this raw pointer, which is why OnDestroy has to remove it.
    Engine::SceneObject* self = &sceneObject();
    listener_ = button_->onClick.AddListener(
        [self] { Nexil::LuaAdapter::CS2LuaEvent(kEventId, self, std::nullopt); });
}

void CloseWindow::OnDestroy() {
    // The button may go first when the whole object is destroyed.
    if (button_ && !button_->IsDestroyed())
        button_->onClick.RemoveListener(listener_);
    button_ = nullptr;
}
