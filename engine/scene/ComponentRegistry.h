#pragma once
// The component registry: every component class that scene files, clones or scripts create by
// name is registered once, with its serialised fields:
//
//   ComponentRegistry::Register<Spinner>("Spinner")
//       .Field("speed", &Spinner::speed)
//       .Field("target", &Spinner::target);
//
// Registration is an explicit call (a module's Register...() function), never a static
// initialiser that the linker could drop. Classes used only through AddComponent<T>() need no
// registration. Entries registered after start-up are dropped by the engine's state reset;
// Node and RectNode are always there.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/FieldTraits.h"

namespace Engine {

class Node;

template <class T>
class ComponentTypeBuilder;

class ComponentRegistry {
  public:
    // Registers T under `name` and returns a builder for its fields. Registering the same
    // class under the same name again starts its field list afresh; a name taken by another
    // class, or a second name for one class, throws std::logic_error.
    template <class T>
    static ComponentTypeBuilder<T> Register(std::string name);

    // The type entry of T (an unnamed entry is made for a class never registered).
    template <class T>
    static const ComponentType& TypeOf();

    // A registered type by name; none when unknown.
    static const ComponentType* Find(std::string_view name);
    static std::vector<const ComponentType*> RegisteredTypes();

    // Names for an enum's values, so files may write them by name.
    template <class E>
    static void RegisterEnum(const std::vector<std::pair<std::string, E>>& values);
    using EnumValues = std::vector<std::pair<std::string, std::int64_t>>;
    static const EnumValues* FindEnum(const std::type_info& type);

    // A new, unattached instance; throws std::invalid_argument for an abstract class.
    static std::shared_ptr<Component> Create(const ComponentType& type);

    static void Reset();

  private:
    template <class T>
    friend class ComponentTypeBuilder;

    static ComponentType* FindByType(std::type_index type);
    static ComponentType& Insert(std::unique_ptr<ComponentType> type);
    static ComponentType& Name(ComponentType& type, std::string name);
    static void SetEnum(const std::type_info& type, EnumValues values);
    static std::string CppName(const std::type_info& type);

    template <class T>
    static ComponentType& Ensure();
};

// Builder for a type's field list; every call returns the builder for chaining.
template <class T>
class ComponentTypeBuilder {
  public:
    explicit ComponentTypeBuilder(ComponentType& type) : type_(type) {}

    // A data member of T or of one of its bases.
    template <class M, class B>
    requires(std::is_base_of_v<B, T> &&
             !std::is_function_v<M>) ComponentTypeBuilder& Field(std::string name, M B::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.type = &FieldTraits<M>::Type();
        f.get = [member](const Component& c) {
            return FieldTraits<M>::ToValue(static_cast<const T&>(c).*member);
        };
        f.set = [member](Component& c, const FieldValue& v) {
            FieldTraits<M>::FromValue(v, static_cast<T&>(c).*member);
        };
        return Add(std::move(f));
    }

    // A value behind a getter and a setter (for state that must react to changes).
    template <class G, class S>
    ComponentTypeBuilder& Property(std::string name, G getter, S setter) {
        using M = std::decay_t<std::invoke_result_t<G, const T&>>;
        FieldInfo f;
        f.name = std::move(name);
        f.type = &FieldTraits<M>::Type();
        f.get = [getter](const Component& c) {
            return FieldTraits<M>::ToValue(std::invoke(getter, static_cast<const T&>(c)));
        };
        f.set = [setter](Component& c, const FieldValue& v) {
            M value{};
            FieldTraits<M>::FromValue(v, value);
            std::invoke(setter, static_cast<T&>(c), std::move(value));
        };
        return Add(std::move(f));
    }

    // A method that SceneObject::SendMessage reaches by name, with one string argument.
    template <class B, class A>
    requires(std::is_base_of_v<B, T>&& std::is_convertible_v<const std::string&, A>)
        ComponentTypeBuilder& Message(std::string name, void (B::*method)(A)) {
        return AddMessage({std::move(name), [method](Component& c, const std::string& arg) {
                               (static_cast<T&>(c).*method)(arg);
                           }});
    }
    // The same for a method without parameters (the argument is ignored), such as the
    // handlers that buttons call.
    template <class B>
    requires std::is_base_of_v<B, T> ComponentTypeBuilder& Message(std::string name,
                                                                   void (B::*method)()) {
        return AddMessage({std::move(name), [method](Component& c, const std::string&) {
                               (static_cast<T&>(c).*method)();
                           }});
    }

    // The last field is read from files but never written (an alternative spelling).
    ComponentTypeBuilder& LoadOnly() {
        if (!type_.fields_.empty())
            type_.fields_.back().saved = false;
        return *this;
    }

    // The fields of a registered base class, in its order.
    template <class Base>
    requires std::is_base_of_v<Base, T> ComponentTypeBuilder& Inherit() {
        const ComponentType& base = ComponentRegistry::TypeOf<Base>();
        for (const FieldInfo& f : base.fields())
            Add(FieldInfo(f));
        for (const MessageInfo& m : base.messages())
            type_.messages_.push_back(m);
        return *this;
    }

    const ComponentType& type() const { return type_; }

  private:
    ComponentTypeBuilder& AddMessage(MessageInfo m) {
        for (auto& existing : type_.messages_)
            if (existing.name == m.name) {
                existing = std::move(m);
                return *this;
            }
        type_.messages_.push_back(std::move(m));
        return *this;
    }
    ComponentTypeBuilder& Add(FieldInfo f) {
        for (auto& existing : type_.fields_)
            if (existing.name == f.name) {
                existing = std::move(f);
                return *this;
            }
        type_.fields_.push_back(std::move(f));
        return *this;
    }
    ComponentType& type_;
};

// --- templates

namespace FieldDetail {

// A class overrides a moment when naming it through the class no longer gives Component's.
template <class T>
constexpr bool kOverrides[] = {
    !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>,
    !std::is_same_v<decltype(&T::Update), void (Component::*)()>,
    !std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>,
    !std::is_same_v<decltype(&T::OnApplicationPause), void (Component::*)(bool)>,
    !std::is_same_v<decltype(&T::OnApplicationQuit), void (Component::*)()>,
};

template <class T>
std::string ComponentName() {
    return ComponentRegistry::TypeOf<T>().name();
}

}  // namespace FieldDetail

template <class T>
ComponentType& ComponentRegistry::Ensure() {
    static_assert(std::is_base_of_v<Component, T>, "component classes derive from Component");
    if (ComponentType* existing = FindByType(typeid(T)))
        return *existing;
    auto type = std::make_unique<ComponentType>(CppName(typeid(T)), typeid(T));
    if constexpr (std::is_same_v<T, Component>)
        type->isInstance_ = [](const Component&) { return true; };
    else
        type->isInstance_ = [](const Component& c) {
            return dynamic_cast<const T*>(&c) != nullptr;
        };
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        type->create_ = [] { return std::static_pointer_cast<Component>(std::make_shared<T>()); };
    for (int i = 0; i < static_cast<int>(TickList::Count); ++i)
        type->overrides_[i] = FieldDetail::kOverrides<T>[i];
    type->isNode_ = std::is_base_of_v<Node, T>;
    return Insert(std::move(type));
}

template <class T>
ComponentTypeBuilder<T> ComponentRegistry::Register(std::string name) {
    ComponentType& type = Name(Ensure<T>(), std::move(name));
    type.fields_.clear();
    type.messages_.clear();
    return ComponentTypeBuilder<T>(type);
}

template <class T>
const ComponentType& ComponentRegistry::TypeOf() {
    return Ensure<T>();
}

template <class E>
void ComponentRegistry::RegisterEnum(const std::vector<std::pair<std::string, E>>& values) {
    EnumValues out;
    for (auto& [n, v] : values)
        out.emplace_back(n, static_cast<std::int64_t>(v));
    SetEnum(typeid(E), std::move(out));
}

}  // namespace Engine
