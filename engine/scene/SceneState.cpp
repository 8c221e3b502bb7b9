/*
 * Registers one reset action for the scene layer on the first touch and ignores later touches
 * until that reset has run.
 */
#include "engine/scene/SceneState.h"

#include "engine/core/StateReset.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Layers.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/World.h"

namespace Engine {

namespace {
bool gRegistered = false;
}

void SceneState::Touch() {
    if (gRegistered)
        return;
    gRegistered = true;
    StateReset::Register("scene", [] {
        // Objects first: they point at registry entries.
        World::Reset();
        SceneManager::Reset();
        ComponentRegistry::Reset();
        Layers::Reset();
        // Cleared so that the next touch registers the reset again.
        gRegistered = false;
    });
}

}  // namespace Engine
