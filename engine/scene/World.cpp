/*
 * Owns the scene objects and takes their components through Awake, OnEnable, Start, the frame
 * phases, OnDisable and OnDestroy. Objects enter through Register or Adopt; RefreshActive settles
 * which are active, and RefreshLive moves components in or out of the per-phase lists that
 * Dispatch walks. Destruction sets flags, runs callbacks, then moves the objects to a graveyard
 * that RunEndOfFrame empties, so raw pointers held by loops further up the stack stay valid until
 * then. All of this shares one State made on demand and used without locking, so calls must not
 * overlap between threads.
 */
#include "engine/scene/World.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/core/Log.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SceneState.h"

namespace Engine {

namespace {
// The loops from 0 through LateUpdate cover the lists a component joins only after Start, so where
// a new TickList value is placed decides when it is joined.
constexpr int kLists = static_cast<int>(TickList::Count);
}

// The raw pointers in here own nothing, so each must be dropped before the object behind it is
// freed.
struct World::State {
    std::vector<std::shared_ptr<SceneObject>> objects;  // owning; order is not meaningful
    std::vector<Node*> roots;                           // sibling order of root nodes
    std::vector<Component*> lists[kLists];
    bool holes[kLists] = {};
    // Depth of running Dispatch calls per list. A callback can start a second walk of the same
    // list, and only the outermost may compact it.
    int iterating[kLists] = {};
    std::vector<Component*> pendingStart;
    std::vector<std::weak_ptr<Object>> pendingDestroy;
    std::vector<std::shared_ptr<Object>> graveyard;
    RoutineScheduler routines;
    int nextInstanceId = 1;
    // While above zero, RefreshActive and ComponentAdded return at once, which holds back Awake
    // and OnEnable while Adopt places an object.
    int suspendActivation = 0;
};

namespace {

std::unique_ptr<World::State> gState;

void LogFailure(const Component& c, const char* moment, const char* what) {
    Log::Exception(fmt::format("Exception in {}.{} on \"{}\": {}", c.type().name(), moment,
                               c.sceneObject().name(), what));
}

}  // namespace

World::State& World::S() {
    // Runs on each call, so the first use after a reset registers the next reset too.
    SceneState::Touch();
    if (!gState)
        gState = std::make_unique<State>();
    return *gState;
}

int World::NextInstanceId() {
    return S().nextInstanceId++;
}

// An exception ends here as a log entry, so the caller still finishes its own bookkeeping and goes
// on to the next component.
void World::Invoke(Component& c, const char* moment, void (*call)(Component&)) {
    try {
        call(c);
    } catch (const std::exception& e) {
        LogFailure(c, moment, e.what());
    } catch (...) {
        LogFailure(c, moment, "unknown exception");
    }
}

// --- per-phase lists

void World::AddToList(Component& c, int list) {
    State& s = S();
    // A slot of zero or more means the component is already listed, which makes a repeated add
    // harmless.
    if (c.slots_[list] >= 0)
        return;
    c.slots_[list] = static_cast<int>(s.lists[list].size());
    s.lists[list].push_back(&c);
}

void World::RemoveFromList(Component& c, int list) {
    State& s = S();
    if (c.slots_[list] < 0)
        return;
    // Nulling the entry keeps the other slots and a running Dispatch index correct; erasing it
    // would shift the later entries, and the walk would skip one.
    s.lists[list][c.slots_[list]] = nullptr;
    s.holes[list] = true;
    c.slots_[list] = -1;
}

void World::RunStart() {
    State& s = S();
    // A Start call can make more components live and queue them; they are started in this same
    // run.
    while (!s.pendingStart.empty()) {
        std::vector<Component*> batch;
        batch.swap(s.pendingStart);
        for (Component* c : batch) {
            // Cleared before the checks, so a component skipped because it is not live can be
            // queued again when RefreshLive next turns it on.
            c->startQueued_ = false;
            if (c->destroying_ || c->started_ || !c->live_)
                continue;
            // Set before the call: if Start disables and re-enables the component, RefreshLive
            // sees it as started and does not queue a second Start.
            c->started_ = true;
            Invoke(*c, "Start", [](Component& x) { x.Start(); });
            if (c->live_ && !c->destroying_) {
                for (int i = 0; i <= static_cast<int>(TickList::LateUpdate); ++i)
                    if (c->type().Overrides(static_cast<TickList>(i)))
                        AddToList(*c, i);
            }
        }
    }
}

// Removal during an iteration leaves a hole; holes are squeezed out, keeping the order, once no
// iteration of that list is running. Components appended meanwhile wait for the next pass.
template <class F>
void World::Dispatch(TickListIndex i, const char* moment, F&& call) {
    State& s = S();
    auto& list = s.lists[i];
    ++s.iterating[i];
    // The length is fixed up front, and entries are read by index because a callback's push_back
    // may move the vector's storage.
    const std::size_t n = list.size();
    for (std::size_t k = 0; k < n; ++k) {
        Component* c = list[k];
        if (!c)
            continue;
        try {
            call(*c);
        } catch (const std::exception& e) {
            LogFailure(*c, moment, e.what());
        } catch (...) {
            LogFailure(*c, moment, "unknown exception");
        }
    }
    // With [A, null, C], A keeps slot 0, C moves to slot 1 and the list shrinks to two. slots_
    // must follow each move, or a later RemoveFromList would clear another component's entry.
    if (--s.iterating[i] == 0 && s.holes[i]) {
        std::size_t out = 0;
        for (Component* c : list) {
            if (!c)
                continue;
            c->slots_[i] = static_cast<int>(out);
            list[out++] = c;
        }
        list.resize(out);
        s.holes[i] = false;
    }
}

void World::RunFixedUpdate() {
    Dispatch(static_cast<int>(TickList::FixedUpdate), "FixedUpdate",
             [](Component& c) { c.FixedUpdate(); });
}

void World::RunUpdate() {
    Dispatch(static_cast<int>(TickList::Update), "Update", [](Component& c) { c.Update(); });
}

void World::RunLateUpdate() {
    Dispatch(static_cast<int>(TickList::LateUpdate), "LateUpdate",
             [](Component& c) { c.LateUpdate(); });
}

void World::RunRoutines() {
    S().routines.Step();
}

void World::SendApplicationPause(bool paused) {
    // The lambda captures paused, which Invoke's plain function pointer could not carry; Dispatch
    // takes the callable as a template argument.
    Dispatch(static_cast<int>(TickList::ApplicationPause), "OnApplicationPause",
             [paused](Component& c) { c.OnApplicationPause(paused); });
}

void World::SendApplicationQuit() {
    Dispatch(static_cast<int>(TickList::ApplicationQuit), "OnApplicationQuit",
             [](Component& c) { c.OnApplicationQuit(); });
}

void World::RunEndOfFrame() {
    State& s = S();
    // OnDestroy callbacks may queue further objects; looping until the queue is empty destroys
    // those in the same frame.
    while (!s.pendingDestroy.empty()) {
        std::vector<std::weak_ptr<Object>> batch;
        batch.swap(s.pendingDestroy);
        for (auto& weak : batch) {
            auto object = weak.lock();
            // Covers an object queued twice, or destroyed directly after it was queued.
            if (!object || object->IsDestroyed())
                continue;
            if (auto* o = dynamic_cast<SceneObject*>(object.get()))
                DestroyObjectNow(*o);
            else if (auto* c = dynamic_cast<Component*>(object.get()))
                DestroyComponentNow(*c);
        }
    }
    // Nothing may point at buried objects once their memory goes.
    std::erase_if(s.pendingStart, [](Component* c) { return c->destroying_; });
    std::vector<std::shared_ptr<Object>> dead;
    // Swapped out before clearing, so a destructor that buries something adds to a fresh list and
    // not to the one being cleared.
    dead.swap(s.graveyard);
    dead.clear();
}

// --- lifecycle

void World::RefreshLive(Component& c) {
    State& s = S();
    SceneObject& owner = *c.owner_;
    const bool want = c.awoken_ && c.enabled_ && !c.destroying_ && owner.activeInHierarchy_;
    if (want == c.live_)
        return;
    // Set before the callbacks, so a nested call from OnEnable or OnDisable compares against the
    // new state and makes its own transition.
    c.live_ = want;
    const ComponentType& type = c.type();
    if (want) {
        Invoke(c, "OnEnable", [](Component& x) { x.OnEnable(); });
        if (!c.live_)
            return;  // disabled or destroyed itself in OnEnable
        if (!c.started_) {
            if (!c.startQueued_) {
                c.startQueued_ = true;
                s.pendingStart.push_back(&c);
            }
        } else {
            for (int i = 0; i <= static_cast<int>(TickList::LateUpdate); ++i)
                if (type.Overrides(static_cast<TickList>(i)))
                    AddToList(c, i);
        }
        // These two lists are joined without waiting for Start, so a component can be told of a
        // pause or quit before it has started.
        for (TickList l : {TickList::ApplicationPause, TickList::ApplicationQuit})
            if (type.Overrides(l))
                AddToList(c, static_cast<int>(l));
    } else {
        // Leaves the lists before OnDisable runs; if that callback turns the component on again,
        // the entries added by the nested call survive.
        for (int i = 0; i < kLists; ++i)
            RemoveFromList(c, i);
        Invoke(c, "OnDisable", [](Component& x) { x.OnDisable(); });
    }
}

void World::ComponentAdded(Component& c) {
    // On an inactive object, Awake is left to RefreshActive, which runs it when the object first
    // turns active.
    if (!c.owner_->activeInHierarchy_ || S().suspendActivation > 0)
        return;
    c.awoken_ = true;
    Invoke(c, "Awake", [](Component& x) { x.Awake(); });
    RefreshLive(c);
}

void World::RefreshActive(SceneObject& object) {
    State& s = S();
    if (s.suspendActivation > 0)
        return;
    const Node* parent = object.node_->parent();
    const bool parentActive = parent ? parent->sceneObject().activeInHierarchy_ : true;
    std::vector<SceneObject*> on, off;
    // Flags first, callbacks after: a callback then sees the final state of the hierarchy.
    struct Walk {
        static void Run(SceneObject& o, bool parentActive, std::vector<SceneObject*>& on,
                        std::vector<SceneObject*>& off) {
            // The parent's fresh result is passed down: under an active root, a child with
            // activeSelf_ false gets false, and so does its own child even if that one's
            // activeSelf_ is true.
            const bool now = o.inWorld_ && !o.destroying_ && o.activeSelf_ && parentActive;
            if (now != o.activeInHierarchy_) {
                o.activeInHierarchy_ = now;
                (now ? on : off).push_back(&o);
            }
            for (Node* child : o.node_->children())
                Run(child->sceneObject(), now, on, off);
        }
    };
    Walk::Run(object, parentActive, on, off);

    for (SceneObject* o : off) {
        // A copy, because callbacks may add or remove components; its shared pointers also keep
        // them alive during the loop.
        auto components = o->components_;
        for (auto& c : components) {
            // Routines are stopped here because RefreshLive does not do it.
            s.routines.StopOwnedBy(static_cast<const Object*>(c.get()));
            RefreshLive(*c);
        }
    }
    for (SceneObject* o : on) {
        auto components = o->components_;
        for (auto& c : components) {
            // An earlier callback may have switched the object off again; the remaining components
            // then keep their Awake for the next activation.
            if (!o->activeInHierarchy_)
                break;
            if (c->destroying_)
                continue;
            if (!c->awoken_) {
                c->awoken_ = true;
                Invoke(*c, "Awake", [](Component& x) { x.Awake(); });
            }
            RefreshLive(*c);
        }
    }
}

void World::Register(std::shared_ptr<SceneObject> object) {
    State& s = S();
    object->inWorld_ = true;
    // Remembers the position so that DestroyObjectNow can take the object out without a search.
    object->registryIndex_ = static_cast<int>(s.objects.size());
    s.objects.push_back(std::move(object));
}

void World::Adopt(std::vector<std::shared_ptr<SceneObject>> objects,
                  const std::function<void(SceneObject&)>& place) {
    State& s = S();
    std::vector<SceneObject*> roots;
    for (auto& o : objects) {
        // The parent is read here, before the move below empties o.
        if (!o->node_->parent()) {
            roots.push_back(o.get());
            s.roots.push_back(o->node_);
        }
        Register(std::move(o));
    }
    if (place && !roots.empty()) {
        // Placing may reparent the root; with activation suspended, RefreshActive ignores that,
        // and the loop at the end activates from the final position.
        ++s.suspendActivation;
        try {
            place(*roots.front());
        } catch (...) {
            --s.suspendActivation;
            for (SceneObject* r : roots)
                DestroyObjectNow(*r);  // never awake, so no callbacks
            throw;
        }
        --s.suspendActivation;
    }
    // Callbacks of an earlier root may have destroyed a later one; its memory is still there
    // because it was buried.
    for (SceneObject* r : roots)
        if (!r->destroying_)
            RefreshActive(*r);
}

void World::Bury(std::shared_ptr<Object> object) {
    S().graveyard.push_back(std::move(object));
}

void World::DestroyLater(Object& object) {
    if (object.IsDestroyed())
        return;
    // Only a weak reference is queued, so waiting for the end of the frame does not prolong the
    // object's life.
    S().pendingDestroy.push_back(object.weak_from_this());
}

void World::DestroyComponentNow(Component& c) {
    if (c.destroying_ || c.IsDestroyed())
        return;
    if (c.type().IsNode()) {
        Log::Error(fmt::format("Cannot destroy the Node of \"{}\"; destroy the object instead",
                               c.sceneObject().name()));
        return;
    }
    State& s = S();
    // Makes RefreshLive compute a not-live state, which gives a live component its OnDisable, and
    // turns a nested destroy of the same component into a no-op.
    c.destroying_ = true;
    RefreshLive(c);
    s.routines.StopOwnedBy(static_cast<const Object*>(&c));
    if (c.awoken_)
        Invoke(c, "OnDestroy", [](Component& x) { x.OnDestroy(); });
    auto& list = c.owner_->components_;
    // Searched only now, since the callbacks above may have changed the list. Burying the pointer
    // before the erase keeps c valid for the last line.
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; });
    if (it != list.end()) {
        Bury(std::move(*it));
        list.erase(it);
    }
    c.destroyed_ = true;
}

void World::DestroyObjectNow(SceneObject& object) {
    if (object.destroying_ || object.IsDestroyed())
        return;
    if (!object.inWorld_) {
        Log::Error(fmt::format("Cannot destroy \"{}\": it belongs to a template", object.name()));
        return;
    }
    State& s = S();
    auto keep = object.shared_from_this();
    std::vector<SceneObject*> all;
    // Callbacks may add children to a dying object; sweep until none is left alive.
    for (;;) {
        // If the first sweep takes A and B and B's OnDestroy adds C below A, the second sweep
        // takes only C, and the third finds nothing and ends the loop.
        std::vector<SceneObject*> fresh;
        struct Collect {
            static void Run(SceneObject& o, std::vector<SceneObject*>& out) {
                if (!o.destroying_)
                    out.push_back(&o);
                for (Node* child : o.node_->children())
                    Run(child->sceneObject(), out);
            }
        };
        Collect::Run(object, fresh);
        if (fresh.empty())
            break;
        for (SceneObject* o : fresh) {
            // The whole batch is flagged before any callback, so no callback sees a half-active
            // hierarchy and RefreshActive cannot revive a member.
            o->destroying_ = true;
            o->activeInHierarchy_ = false;
        }
        for (SceneObject* o : fresh) {
            auto components = o->components_;
            for (auto& c : components) {
                s.routines.StopOwnedBy(static_cast<const Object*>(c.get()));
                RefreshLive(*c);
            }
        }
        for (SceneObject* o : fresh) {
            auto components = o->components_;
            for (auto& c : components) {
                if (c->destroying_)
                    continue;
                c->destroying_ = true;
                RefreshLive(*c);
                if (c->awoken_)
                    Invoke(*c, "OnDestroy", [](Component& x) { x.OnDestroy(); });
            }
        }
        all.insert(all.end(), fresh.begin(), fresh.end());
    }

    // Unlink the root of the dead subtree, then release every object of it.
    Node& node = *object.node_;
    if (auto* siblings = node.Siblings())
        std::erase(*siblings, &node);
    node.parent_ = nullptr;
    for (SceneObject* o : all) {
        for (auto& c : o->components_)
            c->destroyed_ = true;
        o->destroyed_ = true;
        const int index = o->registryIndex_;
        if (index < 0)
            continue;
        // Removal by moving the last entry into the gap: taking B out of [A, B, C, D] gives [A, D,
        // C], and D's registryIndex_ becomes 1. When the object is already last, only the pop is
        // needed.
        auto owned = std::move(s.objects[index]);
        if (index != static_cast<int>(s.objects.size()) - 1) {
            s.objects[index] = std::move(s.objects.back());
            s.objects[index]->registryIndex_ = index;
        }
        s.objects.pop_back();
        o->registryIndex_ = -1;
        Bury(std::move(owned));
    }
}

void World::DestroyAll() {
    // Callbacks may create new roots, so several rounds can be needed; the limit of 16 ends the
    // loop even if each round makes more.
    for (int round = 0; round < 16 && !S().roots.empty(); ++round) {
        auto roots = S().roots;
        for (Node* r : roots)
            DestroyObjectNow(r->sceneObject());
    }
}

void World::DestroyAllExceptKept() {
    // A copy, because each destroyed root removes itself from the list. Roots created by callbacks
    // meanwhile are not in it and stay.
    auto roots = S().roots;
    for (Node* r : roots)
        if (!r->sceneObject().keepOnLoad_)
            DestroyObjectNow(r->sceneObject());
}

std::size_t World::ObjectCount() {
    return S().objects.size();
}

const std::vector<Node*>& World::Roots() {
    return S().roots;
}

std::vector<Node*>& World::RootList() {
    return S().roots;
}

void World::ForEachObject(const std::function<void(SceneObject&)>& visit) {
    struct Walk {
        static void Run(Node& n, const std::function<void(SceneObject&)>& visit) {
            visit(n.sceneObject());
            for (Node* child : n.children())
                Run(*child, visit);
        }
    };
    // Walks the root list itself, not a copy, so visit must not add, remove or reorder roots.
    for (Node* r : S().roots)
        Walk::Run(*r, visit);
}

RoutineScheduler& World::Routines() {
    return S().routines;
}

void World::Reset() {
    // Moved out first so that destructors running below see a fresh world.
    auto old = std::move(gState);
    old.reset();
}

}  // namespace Engine
