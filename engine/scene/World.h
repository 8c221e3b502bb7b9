#pragma once
// The world: owner of every scene object and the dispatcher of component lifecycle moments.
// Per-frame moments go through dense per-phase lists holding only the components whose class
// overrides that moment, so a tick costs about one virtual call per such component.
//
// Safety during a frame: components enabled, disabled, added or destroyed from a callback take
// effect without disturbing the iteration in progress; destroyed objects keep their memory
// until the end of the frame, so code that destroyed its own object may still return normally.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Routine.h"

namespace Engine {

class Component;
class Node;
class Object;
class SceneObject;

using TickListIndex = int;

class World {
  public:
    // --- frame phases (the runtime registers these with its frame loop)
    static void RunStart();
    static void RunFixedUpdate();
    static void RunUpdate();
    static void RunRoutines();
    static void RunLateUpdate();
    // Deferred destruction, then release of destroyed objects' memory.
    static void RunEndOfFrame();

    static void SendApplicationPause(bool paused);
    static void SendApplicationQuit();

    // Destroys every object now (OnDisable, OnDestroy), kept-across-loads ones too.
    static void DestroyAll();
    // Destroys every root not kept across scene loads (with its hierarchy).
    static void DestroyAllExceptKept();

    static std::size_t ObjectCount();
    // Root nodes in sibling order.
    static const std::vector<Node*>& Roots();
    // Every object, depth first in sibling order.
    static void ForEachObject(const std::function<void(SceneObject&)>& visit);
    static RoutineScheduler& Routines();

    // Drops everything without callbacks (state reset).
    static void Reset();

    struct State;  // defined in World.cpp

  private:
    friend class Object;
    friend class SceneObject;
    friend class Component;
    friend class Node;
    friend class SceneFile;
    friend class SceneManager;
    friend class HierarchyCloner;

    static State& S();
    template <class F>
    static void Dispatch(TickListIndex list, const char* moment, F&& call);
    static void AddToList(Component& c, int list);
    static void RemoveFromList(Component& c, int list);

    // Takes ownership of objects built outside the world (their roots become world roots, in
    // order), lets `place` position the first root (no callbacks run meanwhile), then runs
    // Awake/OnEnable for the active ones.
    static void Adopt(std::vector<std::shared_ptr<SceneObject>> objects,
                      const std::function<void(SceneObject&)>& place = {});
    static void Register(std::shared_ptr<SceneObject> object);
    static std::vector<Node*>& RootList();
    // Recomputes activeInHierarchy below `object` and runs Awake/OnEnable/OnDisable.
    static void RefreshActive(SceneObject& object);
    // A component was just added: Awake and OnEnable when its object is active.
    static void ComponentAdded(Component& component);
    // Enters or leaves the live state (OnEnable/OnDisable and the per-phase lists).
    static void RefreshLive(Component& component);
    static void DestroyObjectNow(SceneObject& object);
    static void DestroyComponentNow(Component& component);
    static void DestroyLater(Object& object);
    // Keeps a removed object's memory until the end of the frame.
    static void Bury(std::shared_ptr<Object> object);
    static void Invoke(Component& c, const char* moment, void (*call)(Component&));
    static int NextInstanceId();
};

}  // namespace Engine
