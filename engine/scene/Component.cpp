/*
 * Ties a component to its scene: node, name and tag come from the owning object, while enabling
 * and routines go through World.
 */
#include "engine/scene/Component.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace Engine {

Node& Component::node() const {
    return owner_->node();
}

const std::string& Component::name() const {
    return owner_->name();
}

const std::string& Component::tag() const {
    return owner_->tag();
}

bool Component::CompareTag(std::string_view tag) const {
    return owner_->CompareTag(tag);
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // The flag is already changed, so RefreshLive can see the new state. Without an owner, or
    // during destruction, just the flag changes.
    if (owner_ && !destroying_)
        World::RefreshLive(*this);
}

RoutineScheduler::Id Component::StartRoutine(Routine routine) {
    // enabled_ is not tested, so being disabled does not by itself refuse a routine.
    if (!owner_ || !owner_->activeInHierarchy() || destroying_) {
        Log::Error(fmt::format("Cannot start a routine on \"{}\": the object is inactive",
                               owner_ ? owner_->name() : std::string("?")));
        return 0;
    }
    return World::Routines().Start(std::move(routine), weak_from_this());
}

void Component::StopRoutine(RoutineScheduler::Id id) {
    // A refused StartRoutine returns 0, so its result can be passed here unchecked.
    if (id != 0)
        World::Routines().Stop(id);
}

void Component::StopAllRoutines() {
    World::Routines().StopOwnedBy(static_cast<const Object*>(this));
}

}  // namespace Engine
