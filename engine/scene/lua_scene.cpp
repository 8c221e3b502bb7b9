// Script surface of engine/scene. Scene objects and components are owned by the world, so
// scripts hold them weakly: once destroyed (at the end of the frame for Destroy, at once for
// DestroyImmediate) IsNull(obj) is true and any use raises "attempt to access a destroyed ...".
// Components are handed over as their most derived exposed class.

#include "engine/scene/lua_scene.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/Class.h"
#include "engine/lua/ClassRegistry.h"
#include "engine/lua/MathTypes.h"
#include "engine/lua/lua_core.h"
#include "engine/scene/ComponentTypeArg.h"
#include "engine/scene/RectNode.h"
#include "engine/scene/RefConverter.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace Engine {

namespace {

using Components = std::vector<Ref<Component>>;

// Lookups work on raw pointers and pass through here last, when a list is about to go to a script.
// One Ref is built per pointer in the same order; an empty input gives an empty vector.
template <class T>
std::vector<Ref<T>> Refs(const std::vector<T*>& items) {
    return {items.begin(), items.end()};
}

// Depth first in sibling order, like SceneObject::GetComponentsInChildren.
void CollectInChildren(const SceneObject& object, const ComponentTypeArg& type,
                       bool includeInactive, bool firstOnly, std::vector<Component*>& out) {
    // Skipping the whole subtree loses nothing: an object is active in the hierarchy only if its
    // ancestors are, so there can be no active object below an inactive one. A search that begins
    // at an inactive object therefore finds nothing unless includeInactive is set.
    if (!includeInactive && !object.activeInHierarchy()) {
        return;
    }
    // The object's own components come before those of its children, so a match on the starting
    // object wins a first-only search.
    for (Component* c : object.GetComponents()) {
        if (type.Matches(*c)) {
            out.push_back(c);
            if (firstOnly) {
                return;
            }
        }
    }
    for (Node* child : object.node().children()) {
        CollectInChildren(child->sceneObject(), type, includeInactive, firstOnly, out);
        // A non-empty out is the signal that a deeper call found the match, and it ends the search
        // at each level on the way up. This works only if a first-only search starts with an empty
        // out, as the callers here provide.
        if (firstOnly && !out.empty()) {
            return;
        }
    }
}

// Matches on one object alone, in component order; with firstOnly the result holds at most one
// entry. It does not call CheckLookup itself, so callers check the type argument first.
std::vector<Component*> OnObject(const SceneObject& o, const ComponentTypeArg& t, bool firstOnly) {
    std::vector<Component*> out;
    for (Component* c : o.GetComponents()) {
        if (t.Matches(*c)) {
            out.push_back(c);
            if (firstOnly) {
                break;
            }
        }
    }
    return out;
}

// Every active object of the world, depth first.
std::vector<Component*> InWorld(const ComponentTypeArg& t, bool firstOnly) {
    // Done before the walk, so the check also happens when the world holds no objects.
    t.CheckLookup();
    std::vector<Component*> out;
    World::ForEachObject([&](SceneObject& o) {
        // ForEachObject cannot be stopped from the visitor, so once a first-only search has its
        // match the remaining visits return here without looking at components.
        if ((firstOnly && !out.empty()) || !o.activeInHierarchy()) {
            return;
        }
        const auto found = OnObject(o, t, firstOnly);
        out.insert(out.end(), found.begin(), found.end());
    });
    return out;
}

// Turns an empty result into nullptr, the form in which single lookups report that nothing was
// found. Callers pass firstOnly to avoid collecting matches that would be thrown away.
Component* First(const std::vector<Component*>& found) {
    return found.empty() ? nullptr : found.front();
}

// Lookups shared by scene objects and components (a component looks on its object).
struct Lookups {
    static Component* GetComponent(const SceneObject& o, const ComponentTypeArg& t) {
        // Each lookup in this struct checks the type argument before it searches, so the check
        // does not depend on what the object carries.
        t.CheckLookup();
        return First(OnObject(o, t, true));
    }
    static Components GetComponents(const SceneObject& o, const ComponentTypeArg& t) {
        t.CheckLookup();
        return Refs(OnObject(o, t, false));
    }
    static Component* InChildren(const SceneObject& o, const ComponentTypeArg& t,
                                 bool includeInactive) {
        t.CheckLookup();
        std::vector<Component*> out;
        // The first-only flag makes this stop at the first match, in the same order AllInChildren
        // would list it.
        CollectInChildren(o, t, includeInactive, true, out);
        return First(out);
    }
    static Components AllInChildren(const SceneObject& o, const ComponentTypeArg& t,
                                    bool includeInactive) {
        t.CheckLookup();
        std::vector<Component*> out;
        CollectInChildren(o, t, includeInactive, false, out);
        return Refs(out);
    }
    static Component* InParent(const SceneObject& o, const ComponentTypeArg& t,
                               bool includeInactive) {
        t.CheckLookup();
        // Starts at the object itself and climbs until a root's parent is null, so the nearest
        // match wins.
        for (const Node* n = &o.node(); n != nullptr; n = n->parent()) {
            const SceneObject& at = n->sceneObject();
            // An inactive object is passed over, but the climb goes on, unlike the downward
            // search, which cuts off at it. For an inactive child under an active parent, the
            // child's own match is ignored and the parent's is returned.
            if (includeInactive || at.activeInHierarchy()) {
                if (Component* c = First(OnObject(at, t, true))) {
                    return c;
                }
            }
        }
        return nullptr;
    }

    // The same lookups on Engine.SceneObject (O = SceneObject) and Engine.Component.
    template <class O, class Owner>
    static void AddTo(Lua::Class<O>& cls, Owner owner) {
        // owner maps the bound value to the scene object to search, and each lambda keeps its own
        // copy of it. The short overloads of the children and parent lookups pass false for
        // includeInactive, so GetComponentInChildren(type) equals GetComponentInChildren(type,
        // false).
        cls.Method("GetComponent",
                   [owner](O& o, const ComponentTypeArg& t) { return GetComponent(owner(o), t); },
                   {"type"})
            .Method("GetComponents",
                    [owner](O& o, const ComponentTypeArg& t) { return GetComponents(owner(o), t); },
                    {"type"})
            .Method(
                "GetComponentInChildren",
                [owner](O& o, const ComponentTypeArg& t) { return InChildren(owner(o), t, false); },
                {"type"})
            .Method("GetComponentInChildren",
                    [owner](O& o, const ComponentTypeArg& t, bool includeInactive) {
                        return InChildren(owner(o), t, includeInactive);
                    },
                    {"type", "includeInactive"})
            .Method("GetComponentsInChildren",
                    [owner](O& o, const ComponentTypeArg& t) {
                        return AllInChildren(owner(o), t, false);
                    },
                    {"type"})
            .Method("GetComponentsInChildren",
                    [owner](O& o, const ComponentTypeArg& t, bool includeInactive) {
                        return AllInChildren(owner(o), t, includeInactive);
                    },
                    {"type", "includeInactive"})
            .Method(
                "GetComponentInParent",
                [owner](O& o, const ComponentTypeArg& t) { return InParent(owner(o), t, false); },
                {"type"})
            .Method("GetComponentInParent",
                    [owner](O& o, const ComponentTypeArg& t, bool includeInactive) {
                        return InParent(owner(o), t, includeInactive);
                    },
                    {"type", "includeInactive"})
            .Method(
                "SendMessage",
                [owner](O& o, std::string_view method) { return owner(o).SendMessage(method, ""); },
                {"methodName"})
            .Method("SendMessage",
                    [owner](O& o, std::string_view method, const std::string& argument) {
                        // The value is passed on as a string, the one argument type bound for
                        // messages.
                        return owner(o).SendMessage(method, argument);
                    },
                    {"methodName", "value"});
    }
};

std::string Describe(const Object* o) {
    // Must come first: typeid on a dereferenced null pointer throws, and the text for a null
    // reference should still be printable.
    if (o == nullptr) {
        return "null";
    }
    std::string cls;
    // typeid on the object gives its dynamic type, so a component seen through an Object pointer
    // is still found under its own class.
    if (const Lua::ClassInfo* info = Lua::ClassRegistry::Global().FindByType(typeid(*o))) {
        cls = info->fullName;
    } else if (const auto* c = dynamic_cast<const Component*>(o)) {
        // Reached by a component whose own C++ class has no entry in the registry. One named
        // "Lamp" with a component type called "Spin" would print as "Lamp (Spin)".
        cls = c->type().name();
    } else {
        cls = "Engine.Object";
    }
    return fmt::format("{} ({})", o->name(), cls);
}

// Cls(...) for objects the world owns. The binding's factories hand a new object to the script
// that made it; these hand back a weak view like every other scene object.
template <class T, class F>
void WorldConstructor(const std::string& fullName, F fn, const Lua::ParamNames& names = {}) {
    // Opens the class entry directly instead of going through Lua::Class, because the overload has
    // to be made with different settings from the ones the class binding uses for its factories.
    Lua::ClassInfo& info =
        Lua::ClassRegistry::Global().Open(fullName, typeid(T), &Lua::ClassTag<T>::info);
    // Adds to the overloads already there, so calling this function again for the same class, as
    // SceneObject does, gives it several constructors.
    info.constructor.Add(Lua::Detail::MakeOverload(std::move(fn), false, names));
}

void RegisterObject() {
    // The test for a destroyed object is supplied once here; the classes derived from Object call
    // HeldWeakly without one.
    Lua::Class<Object>("Engine.Object")
        .HeldWeakly(+[](const Object& o) { return o.IsDestroyed(); })
        .Property(
            "name", [](const Object& o) -> const std::string& { return o.name(); },
            [](Object& o, std::string name) {
                // Names are written through the scene object: assigning the name of a component
                // renames the object it sits on. An Object that is neither kind is left unchanged.
                if (auto* so = dynamic_cast<SceneObject*>(&o)) {
                    so->SetName(std::move(name));
                } else if (auto* c = dynamic_cast<Component*>(&o)) {
                    c->sceneObject().SetName(std::move(name));
                }
            })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .StaticMethod<&Object::Destroy>("Destroy", {"obj"})
        .StaticMethod<&Object::DestroyImmediate>("DestroyImmediate", {"obj"})
        .StaticMethod<&Object::DontDestroyOnLoad>("DontDestroyOnLoad", {"target"})
        .StaticMethod("Instantiate",
                      [](const SceneObject& original) -> SceneObject& {
                          return SceneObject::Instantiate(original);
                      },
                      {"original"})
        .StaticMethod("Instantiate",
                      [](const SceneObject& original, Node* parent) -> SceneObject& {
                          // The form with only a parent passes false for worldPositionStays; a
                          // script that wants true has to use the three-argument form.
                          return SceneObject::Instantiate(original, parent, false);
                      },
                      {"original", "parent"})
        .StaticMethod(
            "Instantiate",
            [](const SceneObject& original, Node* parent, bool worldPositionStays) -> SceneObject& {
                return SceneObject::Instantiate(original, parent, worldPositionStays);
            },
            {"original", "parent", "worldPositionStays"})
        .StaticMethod(
            "Instantiate",
            [](const SceneObject& original, Vector3 position, Quaternion rotation) -> SceneObject& {
                // Uses the same C++ overload as the form with a parent below, with nullptr
                // standing for no parent.
                return SceneObject::Instantiate(original, position, rotation, nullptr);
            },
            {"original", "position", "rotation"})
        .StaticMethod("Instantiate",
                      [](const SceneObject& original, Vector3 position, Quaternion rotation,
                         Node* parent) -> SceneObject& {
                          return SceneObject::Instantiate(original, position, rotation, parent);
                      },
                      {"original", "position", "rotation", "parent"})
        // A component: its object is cloned and the clone's matching component returned.
        .StaticMethod("Instantiate",
                      [](const Component& original) -> Component& {
                          // Parent and flag are spelled out, so the three component forms end in
                          // the same call. The forms with position and rotation are bound for
                          // scene objects only.
                          return SceneObject::Instantiate(original, nullptr, false);
                      },
                      {"original"})
        .StaticMethod("Instantiate",
                      [](const Component& original, Node* parent) -> Component& {
                          return SceneObject::Instantiate(original, parent, false);
                      },
                      {"original", "parent"})
        .StaticMethod(
            "Instantiate",
            [](const Component& original, Node* parent, bool worldPositionStays) -> Component& {
                return SceneObject::Instantiate(original, parent, worldPositionStays);
            },
            {"original", "parent", "worldPositionStays"})
        .StaticMethod("FindObjectOfType",
                      [](const ComponentTypeArg& t) { return First(InWorld(t, true)); }, {"type"})
        .StaticMethod("FindObjectsOfType",
                      [](const ComponentTypeArg& t) { return Refs(InWorld(t, false)); }, {"type"})
        .Operator(Lua::Operator::ToString, [](const Object* o) { return Describe(o); });
}

void RegisterSceneObject() {
    // Kept in a named variable, unlike the Object binding, because Lookups::AddTo has to add its
    // methods to the same class further down.
    Lua::Class<SceneObject> cls("Engine.SceneObject");
    cls.Base<Object>()
        .HeldWeakly()
        .StaticMethod("CreateRect",
                      [](std::string name) -> SceneObject& {
                          return SceneObject::CreateRect(std::move(name));
                      },
                      {"name"})
        .StaticMethod<&SceneObject::Find>("Find", {"name"})
        .StaticMethod<&SceneObject::FindWithTag>("FindWithTag", {"tag"})
        .StaticMethod(
            "FindObjectsWithTag",
            [](std::string_view tag) { return Refs(SceneObject::FindObjectsWithTag(tag)); },
            {"tag"})
        .Property("activeSelf", &SceneObject::activeSelf)
        .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
        .Method("SetActive", &SceneObject::SetActive, {"value"})
        .Property("layer", &SceneObject::layer, &SceneObject::SetLayer)
        .Property(
            "tag", [](const SceneObject& o) -> const std::string& { return o.tag(); },
            [](SceneObject& o, std::string tag) { o.SetTag(std::move(tag)); })
        .Method("CompareTag", &SceneObject::CompareTag, {"tag"})
        .Property("node", [](const SceneObject& o) -> Node& { return o.node(); })
        .Property("transform", [](const SceneObject& o) -> Node& { return o.node(); })
        .Property("rectNode", &SceneObject::rectNode)
        .Method("AddComponent",
                [](SceneObject& o, const ComponentTypeArg& t) -> Component& {
                    // Adding needs one definite ComponentType, which Required returns; lookups
                    // only ask Matches.
                    return o.AddComponent(t.Required());
                },
                {"type"})
        .Method("GetOrAddComponent",
                [](SceneObject& o, const ComponentTypeArg& t) -> Component& {
                    // Resolved before the search, so an unusable type argument is treated the same
                    // whether or not the object already has a matching component.
                    const ComponentType& type = t.Required();
                    // The first match in component order is returned and nothing is added; the
                    // object's active state plays no part.
                    if (Component* existing = First(OnObject(o, t, true))) {
                        return *existing;
                    }
                    return o.AddComponent(type);
                },
                {"type"})
        .Method("GetComponents", [](const SceneObject& o) { return Refs(o.GetComponents()); });
    // The owner is the object itself here. GetComponents ends up with two forms: the one above
    // without arguments returns every component, the one added here filters by type.
    Lookups::AddTo(cls, [](SceneObject& o) -> SceneObject& { return o; });
    // Both constructors return a reference to an object made by SceneObject::Create. They go
    // through WorldConstructor so that the script does not become the owner of the new object.
    WorldConstructor<SceneObject>("Engine.SceneObject",
                                  []() -> SceneObject& { return SceneObject::Create(); });
    WorldConstructor<SceneObject>(
        "Engine.SceneObject",
        [](std::string name) -> SceneObject& { return SceneObject::Create(std::move(name)); },
        {"name"});
}

void RegisterComponent() {
    // Named for the same reason as in RegisterSceneObject: the shared lookups are added after the
    // properties.
    Lua::Class<Component> cls("Engine.Component");
    // A tag assigned through a component is set on its scene object, so the change is not limited
    // to that component. node and transform are two names for the same getter.
    cls.Base<Object>()
        .HeldWeakly()
        .Property("sceneObject", [](const Component& c) -> SceneObject& { return c.sceneObject(); })
        .Property("node", &Component::node)
        .Property("transform", &Component::node)
        .Property("enabled", &Component::enabled, &Component::SetEnabled)
        .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
        .Property(
            "tag", [](const Component& c) -> const std::string& { return c.tag(); },
            [](Component& c, std::string tag) { c.sceneObject().SetTag(std::move(tag)); })
        .Method("CompareTag", &Component::CompareTag, {"tag"});
    // Lookups on a component search its whole object, so GetComponent can return the very
    // component it was called on, and GetComponentInParent starts at that component's object.
    Lookups::AddTo(cls, [](Component& c) -> SceneObject& { return c.sceneObject(); });
}

void RegisterNode() {
    // Space is exposed before the Node methods whose overloads take it as an argument.
    Lua::Enum<Space>("Engine.Space").Value("World", Space::World).Value("Self", Space::Self);
    // A member function pointer carries no default arguments, so the short forms of SetParent,
    // Translate, Rotate and LookAt go through lambdas and pick up Node's own defaults. Changing a
    // default in Node therefore changes the script call too. Assigning the parent property makes
    // the same call as SetParent(parent), with that default for worldPositionStays.
    Lua::Class<Node>("Engine.Node")
        .Base<Component>()
        .HeldWeakly()
        // Hierarchy
        .Property("parent", &Node::parent, [](Node& n, Node* parent) { n.SetParent(parent); })
        .Method("SetParent", [](Node& n, Node* parent) { n.SetParent(parent); }, {"parent"})
        .Method("SetParent", &Node::SetParent, {"parent", "worldPositionStays"})
        .Property("root", &Node::root)
        .Property("childCount", &Node::childCount)
        .Method("GetChild", &Node::GetChild, {"index"})
        .Method("Find", &Node::Find, {"path"})
        .Method("GetSiblingIndex", &Node::GetSiblingIndex)
        .Method("SetSiblingIndex", &Node::SetSiblingIndex, {"index"})
        .Method("SetAsFirstSibling", &Node::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Node::SetAsLastSibling)
        .Method("IsChildOf", &Node::IsChildOf, {"parent"})
        .Method("DetachChildren", &Node::DetachChildren)
        // Placement
        .Property("position", &Node::position, &Node::SetPosition)
        .Property("localPosition", &Node::localPosition, &Node::SetLocalPosition)
        .Property("rotation", &Node::rotation, &Node::SetRotation)
        .Property("localRotation", &Node::localRotation, &Node::SetLocalRotation)
        .Property("eulerAngles", &Node::eulerAngles, &Node::SetEulerAngles)
        .Property("localEulerAngles", &Node::localEulerAngles, &Node::SetLocalEulerAngles)
        .Property("localScale", &Node::localScale, &Node::SetLocalScale)
        .Property("lossyScale", &Node::lossyScale)
        .Property("forward", &Node::forward)
        .Property("right", &Node::right)
        .Property("up", &Node::up)
        .Method("SetPositionAndRotation", &Node::SetPositionAndRotation, {"position", "rotation"})
        .Method("TransformPoint", &Node::TransformPoint, {"position"})
        .Method("InverseTransformPoint", &Node::InverseTransformPoint, {"position"})
        .Method("TransformDirection", &Node::TransformDirection, {"direction"})
        .Method("InverseTransformDirection", &Node::InverseTransformDirection, {"direction"})
        .Method("TransformVector", &Node::TransformVector, {"vector"})
        .Method("InverseTransformVector", &Node::InverseTransformVector, {"vector"})
        .Method("Translate", [](Node& n, Vector3 t) { n.Translate(t); }, {"translation"})
        .Method("Translate", &Node::Translate, {"translation", "relativeTo"})
        .Method("Translate",
                [](Node& n, float x, float y, float z) {
                    // Packs the three numbers into one vector and uses the default space, so it
                    // equals Translate(translation). A script that needs another space has to pass
                    // a vector, since there is no form with three numbers and a space.
                    n.Translate({x, y, z});
                },
                {"x", "y", "z"})
        // Rotate(v, n) with a number reads n as a Space, as Translate does; the axis and angle
        // form takes the space too, so the two can never be confused.
        .Method("Rotate", [](Node& n, Vector3 e) { n.Rotate(e); }, {"eulers"})
        .Method("Rotate", [](Node& n, Vector3 e, Space space) { n.Rotate(e, space); },
                {"eulers", "relativeTo"})
        .Method("Rotate", [](Node& n, float x, float y, float z) { n.Rotate(Vector3(x, y, z)); },
                {"xAngle", "yAngle", "zAngle"})
        .Method(
            "Rotate",
            [](Node& n, Vector3 axis, float angle, Space space) { n.Rotate(axis, angle, space); },
            {"axis", "angle", "relativeTo"})
        .Method("RotateAround", &Node::RotateAround, {"point", "axis", "angle"})
        .Method("LookAt", [](Node& n, const Node& target) { n.LookAt(target); }, {"target"})
        .Method("LookAt", [](Node& n, const Node& target, Vector3 up) { n.LookAt(target, up); },
                {"target", "worldUp"})
        .Method("LookAt", [](Node& n, Vector3 point) { n.LookAt(point); }, {"worldPosition"})
        .Method("LookAt", [](Node& n, Vector3 point, Vector3 up) { n.LookAt(point, up); },
                {"worldPosition", "worldUp"});
}

void RegisterRectNode() {
    // Both enums are exposed before the class, whose two sizing methods at the end take them as
    // arguments.
    Lua::Enum<RectAxis>("Engine.RectAxis")
        .Value("Horizontal", RectAxis::Horizontal)
        .Value("Vertical", RectAxis::Vertical);
    Lua::Enum<RectEdge>("Engine.RectEdge")
        .Value("Left", RectEdge::Left)
        .Value("Right", RectEdge::Right)
        .Value("Top", RectEdge::Top)
        .Value("Bottom", RectEdge::Bottom);
    // The corner getters return a fixed array of four; this copies it into a vector, the container
    // type the other list results in this binding use. It captures nothing, so holding a copy in
    // each of the two lambdas costs nothing and leaves no reference to this function's locals.
    auto corners = [](const std::array<Vector3, 4>& c) {
        return std::vector<Vector3>(c.begin(), c.end());
    };
    // Hierarchy and placement methods come from Node, and the component lookups from Component,
    // through the chain of bases. rect is bound with a getter only, while the other properties
    // here can also be assigned.
    Lua::Class<RectNode>("Engine.RectNode")
        .Base<Node>()
        .HeldWeakly()
        .Property("anchorMin", &RectNode::anchorMin, &RectNode::SetAnchorMin)
        .Property("anchorMax", &RectNode::anchorMax, &RectNode::SetAnchorMax)
        .Property("pivot", &RectNode::pivot, &RectNode::SetPivot)
        .Property("anchoredPosition", &RectNode::anchoredPosition, &RectNode::SetAnchoredPosition)
        .Property("sizeDelta", &RectNode::sizeDelta, &RectNode::SetSizeDelta)
        .Property("offsetMin", &RectNode::offsetMin, &RectNode::SetOffsetMin)
        .Property("offsetMax", &RectNode::offsetMax, &RectNode::SetOffsetMax)
        .Property("rect", &RectNode::rect)
        // Bottom-left, top-left, top-right, bottom-right, as a sequence.
        .Method("GetWorldCorners",
                [corners](const RectNode& n) { return corners(n.GetWorldCorners()); })
        .Method("GetLocalCorners",
                [corners](const RectNode& n) { return corners(n.GetLocalCorners()); })
        .Method("SetSizeWithCurrentAnchors", &RectNode::SetSizeWithCurrentAnchors, {"axis", "size"})
        .Method("SetInsetAndSizeFromParentEdge", &RectNode::SetInsetAndSizeFromParentEdge,
                {"edge", "inset", "size"});
}

}  // namespace

// Can be called repeatedly; only the first successful call registers anything.
void RegisterLuaScene() {
    static std::once_flag once;
    // Callers on other threads wait here until the registration is done. If a step throws, the
    // flag stays unset and the next call runs all the steps again from the top.
    std::call_once(once, [] {
        // The math types come first because the bindings below take and return vectors and
        // quaternions.
        Lua::RegisterMathTypes();
        // Each class follows the one it names as its base: Object, then SceneObject and Component,
        // then Node, then RectNode. A new class belongs after its own base.
        RegisterObject();
        RegisterSceneObject();
        RegisterComponent();
        RegisterNode();
        RegisterRectNode();
    });
}

void RegisterEngineLuaClasses() {
    // The core comes before the scene classes. The once flag inside RegisterLuaScene covers only
    // the scene part, so whether this function may be repeated also depends on RegisterLuaCore.
    RegisterLuaCore();
    RegisterLuaScene();
}

}  // namespace Engine
