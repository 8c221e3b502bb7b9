#pragma once
// Component: behaviour attached to a scene object. The scene calls its lifecycle moments:
//
//   Awake              once, when added to an object active in the hierarchy (else at the
//                      object's first activation), even when the component is disabled
//   OnEnable           each time it becomes enabled and active in the hierarchy
//   Start              once, before its first FixedUpdate or Update, while enabled and active
//   FixedUpdate, Update, LateUpdate   every fixed step / frame, while enabled and active
//   OnDisable          each time it stops being enabled and active (also before destruction)
//   OnDestroy          when destroyed, only if Awake ran
//   OnApplicationPause(paused), OnApplicationQuit   while enabled and active
//
// The overrides must be public: the registry detects at compile time which of the per-frame
// moments a class overrides, and only those join the scene's dense per-phase lists.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/scene/Object.h"

namespace Engine {

class ComponentType;
class Node;
class SceneObject;

class Component : public Object {
  public:
    Component() = default;

    // Lifecycle moments (see above).
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

    SceneObject& sceneObject() const { return *owner_; }
    Node& node() const;
    const std::string& name() const override;
    const std::string& tag() const;
    bool CompareTag(std::string_view tag) const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, awake and on an object active in the hierarchy.
    bool isActiveAndEnabled() const { return live_; }

    // The registered type of this component's class (its exact runtime type).
    const ComponentType& type() const { return *type_; }

    template <class T>
    T* GetComponent() const;

    // Resumable routines run in the frame's routine phase; they stop when the component is
    // destroyed or its object is deactivated. Starting one on an inactive object logs an
    // error and returns 0.
    RoutineScheduler::Id StartRoutine(Routine routine);
    void StopRoutine(RoutineScheduler::Id id);
    void StopAllRoutines();

  private:
    friend class World;
    friend class SceneObject;
    friend class ComponentRegistry;
    friend class HierarchyCloner;
    friend class SceneFile;

    SceneObject* owner_ = nullptr;
    const ComponentType* type_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;         // OnEnable ran and OnDisable has not since
    bool startQueued_ = false;  // waiting in the scene's Start list
    bool destroying_ = false;
    // Position in each of the scene's per-phase lists, -1 when not in it.
    int slots_[5] = {-1, -1, -1, -1, -1};
};

}  // namespace Engine
