#pragma once
// SceneObject: a named, tagged, layered object in the scene with one Node and a list of
// components. The world owns scene objects; everything else holds Ref<SceneObject> or, for a
// moment on the main thread, a plain pointer.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Node.h"

namespace Engine {

class RectNode;
class Template;

class SceneObject final : public Object {
  public:
    // A new active object at the root of the world, with a Node or (CreateRect) a RectNode.
    static SceneObject& Create(std::string name = "SceneObject");
    static SceneObject& CreateRect(std::string name = "SceneObject");

    const std::string& name() const override { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    int layer() const { return layer_; }
    void SetLayer(int layer);  // 0..31, else std::out_of_range
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }

    Node& node() const { return *node_; }
    RectNode* rectNode() const;
    // Template objects are content, outside the world: they never get lifecycle moments.
    bool isTemplate() const { return !inWorld_; }
    bool keptAcrossLoads() const;

    // --- components
    // Adding a Node returns the existing one; adding a RectNode to an object with a plain
    // Node replaces the Node (keeping its placement and hierarchy).
    template <class T>
    T& AddComponent();
    // By registered name or type; throws std::invalid_argument for an unknown or abstract type.
    Component& AddComponent(std::string_view typeName);
    Component& AddComponent(const ComponentType& type);

    // T or a class derived from it.
    template <class T>
    T* GetComponent() const;
    Component* GetComponent(const ComponentType& type) const;
    Component* GetComponent(std::string_view typeName) const;
    // Exactly the given runtime type.
    Component* GetComponentOfExactType(const ComponentType& type) const;
    template <class T>
    std::vector<T*> GetComponents() const;
    std::vector<Component*> GetComponents() const;
    // This object and its descendants (depth first, sibling order); inactive ones only with
    // includeInactive.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    // This object and its ancestors.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;
    template <class T>
    T& GetOrAddComponent();

    // --- messages by name
    // Calls the method registered under `method` (ComponentTypeBuilder::Message) on every
    // component of this object that has one, in component order; an exception from a receiver
    // is logged and the others still run. Returns the number of receivers. Inactive objects
    // receive nothing.
    int SendMessage(std::string_view method, const std::string& argument);
    // The same on the active object of that name; logs an error when there is no such object or
    // no receiver (the way replies from the platform reach their bridge objects).
    static bool SendMessageTo(std::string_view objectName, std::string_view method,
                              const std::string& argument);

    // --- lookups in the world
    // An active object by name, or by path ("Canvas/Panel/Button": a root, then children).
    static SceneObject* Find(std::string_view name);
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag);
    template <class T>
    static std::vector<T*> FindObjectsOfType(bool includeInactive = false);
    template <class T>
    static T* FindObjectOfType(bool includeInactive = false);

    // --- clones (deep copy of the hierarchy; references inside it are remapped to the
    // clones, references outside stay). The clone of the root is named "<name>(Clone)".
    // Without parent: at the original's world placement.
    static SceneObject& Instantiate(const SceneObject& original);
    // Under parent: worldPositionStays keeps the original's world placement, otherwise its
    // local values (anchors and anchored position for rectangle nodes) apply under the parent.
    static SceneObject& Instantiate(const SceneObject& original, Node* parent,
                                    bool worldPositionStays = false);
    static SceneObject& Instantiate(const SceneObject& original, Vector3 position,
                                    Quaternion rotation, Node* parent = nullptr);
    static SceneObject& Instantiate(const Template& original, Node* parent = nullptr,
                                    bool worldPositionStays = false);
    static SceneObject& Instantiate(const Template& original, Vector3 position, Quaternion rotation,
                                    Node* parent = nullptr);
    // Clones the component's object; returns the clone's matching component.
    template <class T>
    static T& Instantiate(const T& component, Node* parent = nullptr,
                          bool worldPositionStays = false);

  private:
    friend class Object;
    friend class World;
    friend class Node;
    friend class Component;
    friend class HierarchyCloner;
    friend class SceneFile;
    friend class Template;
    struct Token {};

  public:
    SceneObject(Token, std::string name) : name_(std::move(name)) {}

  private:
    // A new object outside the world (being built, or part of a template).
    static std::shared_ptr<SceneObject> CreateDetached(std::string name,
                                                       const ComponentType& nodeType);
    Component& AddComponentOfType(const ComponentType& type);
    // Puts freshly cloned objects into the world, placing the root before anything wakes up.
    static SceneObject& Place(std::vector<std::shared_ptr<SceneObject>> objects,
                              const std::function<void(Node& root)>& place);
    Node& ReplaceNode(const ComponentType& nodeType);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool inWorld_ = false;
    bool keepOnLoad_ = false;
    bool destroying_ = false;
    int registryIndex_ = -1;
    Node* node_ = nullptr;
    std::vector<std::shared_ptr<Component>> components_;
};

// --- templates

template <class T>
T& SceneObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must derive from Component");
    return static_cast<T&>(AddComponentOfType(ComponentRegistry::TypeOf<T>()));
}

template <class T>
T* SceneObject::GetComponent() const {
    for (auto& c : components_)
        if (!c->destroying_)
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->destroying_)
            if (auto* t = dynamic_cast<T*>(c.get()))
                out.push_back(t);
    return out;
}

template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive,
                                    bool firstOnly) const {
    if (!includeInactive && !activeInHierarchy_)
        return;
    for (auto& c : components_) {
        if (c->destroying_)
            continue;
        if (auto* t = dynamic_cast<T*>(c.get())) {
            out.push_back(t);
            if (firstOnly)
                return;
        }
    }
    for (Node* child : node_->children()) {
        child->sceneObject().CollectInChildren(out, includeInactive, firstOnly);
        if (firstOnly && !out.empty())
            return;
    }
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, false);
    return out;
}

template <class T>
T* SceneObject::GetComponentInParent(bool includeInactive) const {
    for (const Node* n = node_; n; n = n->parent()) {
        const SceneObject& o = n->sceneObject();
        if (!includeInactive && !o.activeInHierarchy_)
            continue;
        if (T* t = o.GetComponent<T>())
            return t;
    }
    return nullptr;
}

template <class T>
T& SceneObject::GetOrAddComponent() {
    if (T* t = GetComponent<T>())
        return *t;
    return AddComponent<T>();
}

template <class T>
T& SceneObject::Instantiate(const T& component, Node* parent, bool worldPositionStays) {
    static_assert(std::is_base_of_v<Component, T>);
    // Clone the object, then take the component at the same position among the live ones.
    const SceneObject& original = component.sceneObject();
    SceneObject& clone = Instantiate(original, parent, worldPositionStays);
    const auto live = original.GetComponents();
    const auto copies = clone.GetComponents();
    for (std::size_t i = 0; i < live.size() && i < copies.size(); ++i)
        if (live[i] == &component)
            if (auto* t = dynamic_cast<T*>(copies[i]))
                return *t;
    throw std::logic_error("Instantiate: the clone lost the component");
}

template <class T>
T* Component::GetComponent() const {
    return owner_->GetComponent<T>();
}

}  // namespace Engine

#include "engine/scene/World.h"

namespace Engine {

template <class T>
std::vector<T*> SceneObject::FindObjectsOfType(bool includeInactive) {
    std::vector<T*> out;
    World::ForEachObject([&](SceneObject& o) {
        if (!includeInactive && !o.activeInHierarchy())
            return;
        for (auto& c : o.components_)
            if (!c->destroying_)
                if (auto* t = dynamic_cast<T*>(c.get()))
                    out.push_back(t);
    });
    return out;
}

template <class T>
T* SceneObject::FindObjectOfType(bool includeInactive) {
    auto all = FindObjectsOfType<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
}

}  // namespace Engine
