/*
 * Builds scene objects, manages their components, finds them by name or tag, clones hierarchies
 * and delivers messages by name. Objects start detached, with their node in place, and join the
 * world through World::Adopt; cloning follows the same path, from HierarchyCloner through Place,
 * with a callback that positions the root. The flags inWorld_ and destroying_ decide whether a
 * change is also reported to the World. Components being destroyed stay in the list for a while,
 * so the lookups here skip them.
 */
#include "engine/scene/SceneObject.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/scene/HierarchyCloner.h"
#include "engine/scene/RectNode.h"
#include "engine/scene/Template.h"
#include "engine/scene/World.h"

namespace Engine {

// The node is pushed first, so components_.front() and node_ refer to the same component;
// ReplaceNode depends on that. The object owns the node through the list, while node_ and owner_
// are plain back pointers.
std::shared_ptr<SceneObject> SceneObject::CreateDetached(std::string name,
                                                         const ComponentType& nodeType) {
    auto object = std::make_shared<SceneObject>(Token{}, std::move(name));
    auto node = ComponentRegistry::Create(nodeType);
    node->owner_ = object.get();
    object->node_ = static_cast<Node*>(node.get());
    object->components_.push_back(std::move(node));
    return object;
}

SceneObject& SceneObject::Create(std::string name) {
    auto object = CreateDetached(std::move(name), ComponentRegistry::TypeOf<Node>());
    // The reference is taken before the handle is moved away; it stays usable because the world
    // then holds the object.
    SceneObject& result = *object;
    World::Adopt({std::move(object)});
    return result;
}

SceneObject& SceneObject::CreateRect(std::string name) {
    auto object = CreateDetached(std::move(name), ComponentRegistry::TypeOf<RectNode>());
    SceneObject& result = *object;
    World::Adopt({std::move(object)});
    return result;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active)
        return;
    activeSelf_ = active;
    // Outside the world only the flag changes. Inside it, RefreshActive has to carry the change on
    // to activeInHierarchy_, which the lookups test.
    if (inWorld_ && !destroying_)
        World::RefreshActive(*this);
}

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31)
        throw std::out_of_range(fmt::format("layer {} is outside 0..31", layer));
    layer_ = layer;
}

RectNode* SceneObject::rectNode() const {
    return dynamic_cast<RectNode*>(node_);
}

// Only the topmost ancestor's flag counts: a child of a kept root is kept, while the flag on a
// child under an unkept root has no effect.
bool SceneObject::keptAcrossLoads() const {
    const Node* n = node_;
    while (n->parent())
        n = n->parent();
    return n->sceneObject().keepOnLoad_;
}

Component& SceneObject::AddComponent(std::string_view typeName) {
    const ComponentType* type = ComponentRegistry::Find(typeName);
    if (!type)
        throw std::invalid_argument(fmt::format("unknown component type \"{}\"", typeName));
    return AddComponentOfType(*type);
}

Component& SceneObject::AddComponent(const ComponentType& type) {
    return AddComponentOfType(type);
}

Component& SceneObject::AddComponentOfType(const ComponentType& type) {
    if (destroying_ || IsDestroyed())
        throw std::logic_error(
            fmt::format("cannot add {} to \"{}\": the object is destroyed", type.name(), name_));
    // An object has exactly one node, so a node type never appends to the list: either the present
    // node already satisfies the type or it is swapped.
    if (type.IsNode()) {
        if (type.IsInstance(*node_))
            return *node_;
        return ReplaceNode(type);
    }
    auto component = ComponentRegistry::Create(type);
    component->owner_ = this;
    // The list gets a copy of the handle, so the local one keeps the component alive until
    // ComponentAdded has returned.
    components_.push_back(component);
    if (inWorld_)
        World::ComponentAdded(*component);
    return *component;
}

// Swaps the node in place at the front of the list. The old node hands its state to the new one
// while both exist, and only then gives up its slot and is marked destroyed. In the world its
// handle passes to World::Bury; for a detached object it is released when this function returns.
Node& SceneObject::ReplaceNode(const ComponentType& nodeType) {
    auto created = ComponentRegistry::Create(nodeType);
    created->owner_ = this;
    Node& fresh = static_cast<Node&>(*created);
    Node* old = node_;
    old->TransferTo(fresh);
    std::shared_ptr<Component> oldOwned = std::move(components_.front());
    components_.front() = created;
    node_ = &fresh;
    old->destroyed_ = true;
    if (inWorld_) {
        World::Bury(std::move(oldOwned));
        World::ComponentAdded(fresh);
    }
    // Keep the current local position; anchors and sizes start from their defaults.
    fresh.OnParentChanged(true);
    return fresh;
}

Component* SceneObject::GetComponent(const ComponentType& type) const {
    for (auto& c : components_)
        if (!c->destroying_ && type.IsInstance(*c))
            return c.get();
    return nullptr;
}

Component* SceneObject::GetComponent(std::string_view typeName) const {
    const ComponentType* type = ComponentRegistry::Find(typeName);
    return type ? GetComponent(*type) : nullptr;
}

// Compares descriptor addresses, so an instance of a derived type doesn't match, unlike in
// GetComponent.
Component* SceneObject::GetComponentOfExactType(const ComponentType& type) const {
    for (auto& c : components_)
        if (!c->destroying_ && &c->type() == &type)
            return c.get();
    return nullptr;
}

std::vector<Component*> SceneObject::GetComponents() const {
    std::vector<Component*> out;
    for (auto& c : components_)
        if (!c->destroying_)
            out.push_back(c.get());
    return out;
}

// --- lookups

namespace {

// Depth-first search that tests an object before its children and takes siblings in order, so the
// first match in hierarchy order wins.
SceneObject* FindFirst(Node& n, const std::function<bool(SceneObject&)>& match) {
    SceneObject& o = n.sceneObject();
    if (!o.activeInHierarchy())
        return nullptr;  // nothing below an inactive object is active
    if (match(o))
        return &o;
    for (Node* child : n.children())
        if (SceneObject* found = FindFirst(*child, match))
            return found;
    return nullptr;
}

SceneObject* FindFirstInWorld(const std::function<bool(SceneObject&)>& match) {
    for (Node* r : World::Roots())
        if (SceneObject* found = FindFirst(*r, match))
            return found;
    return nullptr;
}

}  // namespace

// A name without a slash matches at any depth, whereas a path is anchored at a root. A leading
// slash is dropped after that test, so "/Canvas" matches only a root called Canvas, while "Canvas"
// may also match a child.
SceneObject* SceneObject::Find(std::string_view name) {
    if (name.find('/') == std::string_view::npos)
        return FindFirstInWorld([&](SceneObject& o) { return o.name_ == name; });
    if (name.front() == '/')
        name.remove_prefix(1);
    const auto slash = name.find('/');
    const std::string_view first = name.substr(0, slash);
    for (Node* r : World::Roots()) {
        SceneObject& root = r->sceneObject();
        if (root.name_ != first || !root.activeInHierarchy_)
            continue;
        // For "Canvas/Panel/Button" the root must be Canvas and the node is asked for
        // "Panel/Button". If that fails, the loop goes on, since another root may have the same
        // name.
        Node* found = slash == std::string_view::npos ? r : r->Find(name.substr(slash + 1));
        if (found && found->sceneObject().activeInHierarchy_)
            return &found->sceneObject();
    }
    return nullptr;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
    return FindFirstInWorld([&](SceneObject& o) { return o.tag_ == tag; });
}

std::vector<SceneObject*> SceneObject::FindObjectsWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    World::ForEachObject([&](SceneObject& o) {
        if (o.activeInHierarchy_ && o.tag_ == tag)
            out.push_back(&o);
    });
    return out;
}

// --- clones

namespace {

// A null parent passes and means the clone becomes a root. Callers check before cloning, so a
// rejected parent costs no work and leaves nothing behind.
void CheckParent(const Node* parent) {
    if (parent && (parent->sceneObject().isTemplate() || parent->IsDestroyed()))
        throw std::invalid_argument(
            fmt::format("Instantiate: parent \"{}\" is not a live object of the world",
                        parent->sceneObject().name()));
}

// Writes world values into local ones, which gives the same placement only while the target has no
// parent.
void CopyWorldPlacement(const Node& from, Node& to) {
    to.SetLocalPosition(from.position());
    to.SetLocalRotation(from.rotation());
    to.SetLocalScale(from.lossyScale());
}

}  // namespace

// The first object must be the root of the clone. Its name and reference are taken before the
// vector is moved into the world.
SceneObject& SceneObject::Place(std::vector<std::shared_ptr<SceneObject>> objects,
                                const std::function<void(Node& root)>& place) {
    SceneObject& root = *objects.front();
    root.name_ += "(Clone)";
    World::Adopt(std::move(objects), [&](SceneObject& r) { place(r.node()); });
    return root;
}

SceneObject& SceneObject::Instantiate(const SceneObject& original) {
    auto objects = HierarchyCloner::Clone(original);
    return Place(std::move(objects),
                 [&](Node& root) { CopyWorldPlacement(original.node(), root); });
}

SceneObject& SceneObject::Instantiate(const SceneObject& original, Node* parent,
                                      bool worldPositionStays) {
    CheckParent(parent);
    auto objects = HierarchyCloner::Clone(original);
    return Place(std::move(objects), [&](Node& root) {
        // The world placement has to be copied before SetParent, while the clone is still a root;
        // SetParent then converts it for the new parent. Otherwise the cloned local values are
        // left as they are.
        if (worldPositionStays)
            CopyWorldPlacement(original.node(), root);
        root.SetParent(parent, worldPositionStays);
    });
}

SceneObject& SceneObject::Instantiate(const SceneObject& original, Vector3 position,
                                      Quaternion rotation, Node* parent) {
    CheckParent(parent);
    auto objects = HierarchyCloner::Clone(original);
    return Place(std::move(objects), [&](Node& root) {
        // The parent is attached first and the pose set last, so attaching can't alter the
        // requested position and rotation.
        root.SetParent(parent, false);
        root.SetPositionAndRotation(position, rotation);
    });
}

SceneObject& SceneObject::Instantiate(const Template& original, Node* parent,
                                      bool worldPositionStays) {
    return Instantiate(original.root(), parent, worldPositionStays);
}

SceneObject& SceneObject::Instantiate(const Template& original, Vector3 position,
                                      Quaternion rotation, Node* parent) {
    return Instantiate(original.root(), position, rotation, parent);
}

}  // namespace Engine

namespace Engine {

int SceneObject::SendMessage(std::string_view method, const std::string& argument) {
    if (!activeInHierarchy_ || IsDestroyed())
        return 0;
    // Receivers may add or destroy components: iterate over a snapshot of live handles.
    std::vector<std::weak_ptr<Component>> receivers;
    for (auto& c : components_)
        if (!c->destroying_ && c->type().FindMessage(method))
            receivers.push_back(c);
    int count = 0;
    // Each receiver is checked again just before its call, because an earlier one may have
    // destroyed it; those are neither called nor counted.
    for (auto& weak : receivers) {
        auto c = weak.lock();
        if (!c || c->destroying_)
            continue;
        // Counted before the call, so a receiver that throws still counts, and SendMessageTo
        // reports the message as delivered.
        ++count;
        try {
            c->type().FindMessage(method)->call(*c, argument);
        } catch (const std::exception& e) {
            Log::Exception(
                fmt::format("{}.{} on '{}' threw: {}", c->type().name(), method, name_, e.what()));
        }
    }
    return count;
}

bool SceneObject::SendMessageTo(std::string_view objectName, std::string_view method,
                                const std::string& argument) {
    SceneObject* target = Find(objectName);
    if (!target) {
        Log::Error(
            fmt::format("SendMessage: no active object named '{}' for '{}'", objectName, method));
        return false;
    }
    if (target->SendMessage(method, argument) == 0) {
        Log::Error(fmt::format("SendMessage {} has no receiver on '{}'", method, objectName));
        return false;
    }
    return true;
}

}  // namespace Engine
