/*
 * Holds the shared table of component types, found by C++ type or by registered name, along with
 * the names given to enum values. Apart from Reset, access goes through R(), which builds the
 * table on first use and registers the node types in it. Register in the header finds or inserts
 * the entry of a class, then names it and clears its field list. The table owns its entries, so a
 * ComponentType pointer or reference is valid only until Reset.
 */
#include "engine/scene/ComponentRegistry.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <unordered_map>

#include "engine/scene/Node.h"
#include "engine/scene/RectNode.h"
#include "engine/scene/SceneState.h"

namespace Engine {

namespace {

struct RegistryState {
    // Owns the entries. They are allocated one by one, so their addresses stay fixed when the map
    // rehashes; byName and Component::type_ point at them.
    std::unordered_map<std::type_index, std::unique_ptr<ComponentType>> byType;
    std::map<std::string, ComponentType*, std::less<>> byName;
    std::unordered_map<std::type_index, ComponentRegistry::EnumValues> enums;
};

std::unique_ptr<RegistryState> gRegistry;

void RegisterBuiltins() {
    // Node comes first because Inherit<Node>() below copies its field list as it stands at that
    // moment. LoadOnly marks the field added just before it, here localEulerAngles, so a rotation
    // is written only as localRotation.
    ComponentRegistry::Register<Node>("Node")
        .Property("localPosition", &Node::localPosition, &Node::SetLocalPosition)
        .Property("localRotation", &Node::localRotation, &Node::SetLocalRotation)
        .Property("localEulerAngles", &Node::localEulerAngles, &Node::SetLocalEulerAngles)
        .LoadOnly()
        .Property("localScale", &Node::localScale, &Node::SetLocalScale);
    // anchoredPosition last: when a file gives both, it decides the layout.
    ComponentRegistry::Register<RectNode>("RectNode")
        .Inherit<Node>()
        .Property("anchorMin", &RectNode::anchorMin, &RectNode::SetAnchorMin)
        .Property("anchorMax", &RectNode::anchorMax, &RectNode::SetAnchorMax)
        .Property("pivot", &RectNode::pivot, &RectNode::SetPivot)
        .Property("sizeDelta", &RectNode::sizeDelta, &RectNode::SetSizeDelta)
        .Property("anchoredPosition", &RectNode::anchoredPosition, &RectNode::SetAnchoredPosition);
}

RegistryState& R() {
    SceneState::Touch();
    if (!gRegistry) {
        // Set before RegisterBuiltins runs: its Register calls come back through R() and would
        // recurse without end if the pointer were still null.
        gRegistry = std::make_unique<RegistryState>();
        RegisterBuiltins();
    }
    return *gRegistry;
}

}  // namespace

ComponentType* ComponentRegistry::FindByType(std::type_index type) {
    auto& r = R();
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second.get();
}

ComponentType& ComponentRegistry::Insert(std::unique_ptr<ComponentType> type) {
    auto& r = R();
    // If the class already has an entry, emplace leaves it in place and that one is returned.
    auto [it, _] = r.byType.emplace(type->typeIndex(), std::move(type));
    return *it->second;
}

ComponentType& ComponentRegistry::Name(ComponentType& type, std::string name) {
    auto& r = R();
    if (type.registered_) {
        if (type.name_ == name)
            return type;
        throw std::logic_error(fmt::format(
            "cannot register \"{}\": its class is already registered as \"{}\"", name, type.name_));
    }
    // Tested before the entry is changed, so a refused name leaves it unnamed and byName
    // untouched.
    if (auto it = r.byName.find(name); it != r.byName.end())
        throw std::logic_error(
            fmt::format("component name \"{}\" is already taken by another class", name));
    type.name_ = std::move(name);
    type.registered_ = true;
    r.byName.emplace(type.name_, &type);
    return type;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) {
    auto& r = R();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

std::vector<const ComponentType*> ComponentRegistry::RegisteredTypes() {
    std::vector<const ComponentType*> out;
    // Comes out sorted by name, as byName is an ordered map. Entries that TypeOf made for
    // unregistered classes are not in it.
    for (auto& [_, type] : R().byName)
        out.push_back(type);
    return out;
}

void ComponentRegistry::SetEnum(const std::type_info& type, EnumValues values) {
    R().enums[std::type_index(type)] = std::move(values);
}

const ComponentRegistry::EnumValues* ComponentRegistry::FindEnum(const std::type_info& type) {
    auto& r = R();
    auto it = r.enums.find(std::type_index(type));
    return it == r.enums.end() ? nullptr : &it->second;
}

std::shared_ptr<Component> ComponentRegistry::Create(const ComponentType& type) {
    if (!type.create_)
        throw std::invalid_argument(fmt::format(
            "component type \"{}\" cannot be created (abstract or not default-constructible)",
            type.name()));
    auto component = type.create_();
    // Set only after construction, so a component's constructor must not call type().
    component->type_ = &type;
    return component;
}

std::string ComponentRegistry::CppName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns malloc'ed memory, hence std::free as the deleter. If it fails, the
    // raw type name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

void ComponentRegistry::Reset() {
    // Everything goes; the next use starts again from the built-in types.
    gRegistry.reset();
}

}  // namespace Engine
