#pragma once
// The builder that exposes a C++ class to Lua under its full name. Register once per process,
// on the main thread, before creating the VMs (see Lua.h for an example).

#include <lua.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/lua/Callable.h"
#include "engine/lua/ClassInfo.h"
#include "engine/lua/ClassRegistry.h"
#include "engine/lua/Event.h"
#include "engine/lua/FunctionRef.h"
#include "engine/lua/Invoker.h"

namespace Engine::Lua {

namespace Detail {

template <class G, class S>
class PropertyImpl final : public Property {
  public:
    PropertyImpl(G getter, S setter) : get_(std::move(getter)), set_(std::move(setter)) {
        writable = !std::is_same_v<S, std::nullptr_t>;
        type = &TypeNameOf<typename FunctionTraits<G>::Result>;
    }

    void Get(lua_State* L, int self) const override {
        GetWith(L, self, typename FunctionTraits<G>::Params{});
    }
    void Set(lua_State* L, int self, int value) const override {
        if constexpr (std::is_same_v<S, std::nullptr_t>) {
            throw std::runtime_error("cannot set read-only " + qualifiedName);
        } else {
            SetWith(L, self, value, typename FunctionTraits<S>::Params{});
        }
    }

  private:
    using R = typename FunctionTraits<G>::Result;

    void GetWith(lua_State* L, int, TypeList<>) const { PushAs<R>(L, std::invoke(get_)); }
    template <class Self>
    void GetWith(lua_State* L, int self, TypeList<Self>) const {
        typename Param<Self>::Storage object;
        if (!Param<Self>::Read(L, self, object)) {
            throw std::runtime_error("invalid object for " + qualifiedName);
        }
        PushAs<R>(L, std::invoke(get_, Param<Self>::Forward(object)));
    }

    template <class V>
    void SetWith(lua_State* L, int, int value, TypeList<V>) const {
        typename Param<V>::Storage v{};
        if (!Param<V>::Read(L, value, v)) {
            ThrowBadValue(L, value, Param<V>::Type());
        }
        std::invoke(set_, Param<V>::Forward(v));
    }
    template <class Self, class V>
    void SetWith(lua_State* L, int self, int value, TypeList<Self, V>) const {
        typename Param<Self>::Storage object;
        if (!Param<Self>::Read(L, self, object)) {
            throw std::runtime_error("invalid object for " + qualifiedName);
        }
        typename Param<V>::Storage v{};
        if (!Param<V>::Read(L, value, v)) {
            ThrowBadValue(L, value, Param<V>::Type());
        }
        std::invoke(set_, Param<Self>::Forward(object), Param<V>::Forward(v));
    }
    void ThrowBadValue(lua_State* L, int value, const std::string& expected) const {
        throw std::runtime_error("invalid value for " + qualifiedName + " (a " +
                                 luaL_typename(L, value) + " value, expected " + expected + ")");
    }

    G get_;
    S set_;
};

template <class... A>
class EventBindingImpl final : public EventBinding {
  public:
    explicit EventBindingImpl(Event<A...>* event) : event_(event) {
        (args.push_back(&TypeNameOf<A>), ...);
    }
    void AddListener(lua_State* L, int function) const override {
        Callable<void(A...)> listener(FunctionRef::FromStack(L, function));
        event_->Add([listener](A... a) { listener(a...); }, lua_topointer(L, function));
    }
    bool RemoveListener(lua_State* L, int function) const override {
        return event_->RemoveByKey(lua_topointer(L, function));
    }
    std::size_t ListenerCount() const override { return event_->Count(); }

  private:
    Event<A...>* event_;
};

// A hand-written lua_CFunction as an operation (takes any arguments).
class RawOverload final : public Overload {
  public:
    explicit RawOverload(lua_CFunction fn) : fn_(fn) {
        arity = -1;
        entry = fn;
    }
    int TryCall(lua_State* L) const override { return fn_(L); }

  private:
    lua_CFunction fn_;
};

template <class P>
struct ObjectTypeOf {
    using Type = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
};
template <class T>
struct ObjectTypeOf<std::shared_ptr<T>> {
    using Type = std::remove_cv_t<T>;
};
template <class T>
struct ObjectTypeOf<const std::shared_ptr<T>&> {
    using Type = std::remove_cv_t<T>;
};
template <class T>
struct ObjectTypeOf<std::weak_ptr<T>> {
    using Type = std::remove_cv_t<T>;
};

template <class List>
struct FirstOf;
template <class P0, class... P>
struct FirstOf<TypeList<P0, P...>> {
    using Type = P0;
};

}  // namespace Detail

template <class T>
class Class {
  public:
    explicit Class(const std::string& fullName)
        : info_(ClassRegistry::Global().Open(fullName, typeid(T), &ClassTag<T>::info)) {}

    // Scripts see B's members on T (B must be exposed too; registration order is free).
    template <class B>
    Class& Base() {
        static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
        info_.baseSlot = &ClassTag<B>::info;
        info_.upcast = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        info_.downcast = [](void* p) -> void* {
            if constexpr (requires(B * b) { static_cast<T*>(b); }) {
                return static_cast<T*>(static_cast<B*>(p));
            } else {
                return dynamic_cast<T*>(static_cast<B*>(p));
            }
        };
        return *this;
    }

    // Objects handed over by shared_ptr (or owned through enable_shared_from_this) are observed
    // through a weak_ptr: the host owner decides their lifetime, and every use after it let go
    // raises a Lua error. IsNull(obj) and obj:IsNull() test it.
    Class& HeldWeakly() {
        info_.holding = Holding::Weak;
        return *this;
    }
    // The same, and an object for which `isDestroyed` holds counts as destroyed even while
    // its owner still keeps it (for objects destroyed at the end of the frame).
    Class& HeldWeakly(bool (*isDestroyed)(const T&)) {
        info_.holding = Holding::Weak;
        info_.destroyedPredicate = reinterpret_cast<void (*)()>(isDestroyed);
        info_.destroyedCheck = [](const void* object, void (*predicate)()) {
            return reinterpret_cast<bool (*)(const T&)>(predicate)(*static_cast<const T*>(object));
        };
        return *this;
    }

    // Values are copied into their userdata (vectors, colours); no identity, no ownership.
    Class& ByValue() {
        static_assert(std::is_copy_constructible_v<T>);
        static_assert(alignof(T) <= alignof(std::max_align_t));
        info_.isValue = true;
        info_.holding = Holding::Value;
        info_.valueSize = sizeof(T);
        info_.valueAlign = alignof(T);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            info_.destroyValue = [](void* p) { static_cast<T*>(p)->~T(); };
        }
        return *this;
    }

    // Cls(...) and Cls.new(...): objects made by scripts are owned by their userdata; value
    // classes (declare ByValue() first) make a value.
    template <class... A>
    Class& Constructor(const ParamNames& names = {}) {
        if constexpr (std::is_copy_constructible_v<T>) {
            if (info_.isValue) {
                info_.constructor.Add(Detail::MakeOverload<Detail::ResultPolicy::NewObject>(
                    [](A... a) {
                        if constexpr (std::is_constructible_v<T, A...>) {
                            return T(std::forward<A>(a)...);
                        } else {
                            return T{std::forward<A>(a)...};
                        }
                    },
                    false, names));
                return Constructed();
            }
        }
        info_.constructor.Add(Detail::MakeOverload<Detail::ResultPolicy::NewObject>(
            [](A... a) { return std::make_shared<T>(std::forward<A>(a)...); }, false, names));
        return Constructed();
    }
    // A factory returning T or std::shared_ptr<T>.
    template <class F>
    Class& Factory(F factory, const ParamNames& names = {}) {
        info_.constructor.Add(Detail::MakeOverload<Detail::ResultPolicy::NewObject>(
            std::move(factory), false, names));
        return Constructed();
    }

    // obj:Name(...): a member function, or a callable taking the object first. Adding the same
    // name again adds an overload.
    template <class F>
    Class& Method(const std::string& name, F fn, const ParamNames& names = {}) {
        Set(info_.methods, name).Add(Detail::MakeOverload(std::move(fn), true, names));
        return *this;
    }
    // The same for a function known at compile time (Method<&T::Add>("Add")): the fastest
    // form for operations called in hot loops.
    template <auto Fn>
    Class& Method(const std::string& name, const ParamNames& names = {}) {
        return Method(name, Detail::Fixed<Fn>(), names);
    }
    // Cls.Name(...).
    template <auto Fn>
    Class& StaticMethod(const std::string& name, const ParamNames& names = {}) {
        return StaticMethod(name, Detail::Fixed<Fn>(), names);
    }
    template <class F>
    Class& StaticMethod(const std::string& name, F fn, const ParamNames& names = {}) {
        Set(info_.statics, name).Add(Detail::MakeOverload(std::move(fn), false, names));
        return *this;
    }
    // Cls.Name(obj, ...) and also obj:Name(...) on the class of the first parameter (and its
    // subclasses).
    template <class F>
    Class& Extension(const std::string& name, F fn, const ParamNames& names = {}) {
        using First = typename Detail::FirstOf<
            typename Detail::FunctionTraits<std::decay_t<F>>::Params>::Type;
        using Target = typename Detail::ObjectTypeOf<First>::Type;
        MethodSet& set = Set(info_.statics, name);
        set.Add(Detail::MakeOverload(std::move(fn), true, names));
        ClassRegistry::Global().AddExtension(&ClassTag<Target>::info, name, &set);
        info_.extensionNames.push_back(name);
        return *this;
    }
    // A hand-written static operation.
    Class& RawStatic(const std::string& name, lua_CFunction fn) {
        Set(info_.statics, name).Add(std::make_unique<Detail::RawOverload>(fn));
        return *this;
    }

    // obj.name; the getter takes the object (member function or callable), the setter the
    // object and the value.
    template <class G>
    Class& Property(const std::string& name, G getter) {
        return AddProperty(info_.properties, name, std::move(getter), nullptr);
    }
    template <class G, class S>
    Class& Property(const std::string& name, G getter, S setter) {
        return AddProperty(info_.properties, name, std::move(getter), std::move(setter));
    }
    template <class M>
    Class& Field(const std::string& name, M T::*member) {
        return AddProperty(
            info_.properties, name, [member](const T& o) -> const M& { return o.*member; },
            [member](T& o, const M& v) { o.*member = v; });
    }
    template <class M>
    Class& ReadOnlyField(const std::string& name, M T::*member) {
        return AddProperty(
            info_.properties, name, [member](const T& o) -> const M& { return o.*member; },
            nullptr);
    }

    // Cls.name: class-wide properties and variables.
    template <class G>
    Class& StaticProperty(const std::string& name, G getter) {
        return AddProperty(info_.staticProperties, name, std::move(getter), nullptr);
    }
    template <class G, class S>
    Class& StaticProperty(const std::string& name, G getter, S setter) {
        return AddProperty(info_.staticProperties, name, std::move(getter), std::move(setter));
    }
    template <class V>
    Class& StaticField(const std::string& name, V* variable) {
        return AddProperty(
            info_.staticProperties, name, [variable]() -> const V& { return *variable; },
            [variable](const V& v) { *variable = v; });
    }
    template <class V>
    Class& ReadOnlyStaticField(const std::string& name, const V* variable) {
        return AddProperty(
            info_.staticProperties, name, [variable]() -> const V& { return *variable; }, nullptr);
    }

    // Cls.Name:Add(f) / Cls.Name:Remove(f), also Cls.Name = Cls.Name + f / - f.
    template <class... A>
    Class& StaticEvent(const std::string& name, Event<A...>* event) {
        auto binding = std::make_unique<Detail::EventBindingImpl<A...>>(event);
        binding->qualifiedName = info_.fullName + "." + name;
        info_.events[name] = std::move(binding);
        return *this;
    }

    // Metamethods (+, -, *, /, unary -, ==, <, <=, tostring); adding one again adds an
    // overload, so v * 2 and 2 * v can both be given.
    template <class F>
    Class& Operator(Lua::Operator op, F fn) {
        auto [it, inserted] = info_.operators.try_emplace(op);
        if (inserted) {
            it->second.qualifiedName = info_.fullName + "." + OperatorName(op);
        }
        it->second.Add(Detail::MakeOverload(std::move(fn), false, {}));
        return *this;
    }

    const ClassInfo& Info() const { return info_; }

  private:
    // A constructor gives the object itself, never nil.
    Class& Constructed() {
        info_.constructor.overloads.back()->results = {&Detail::TypeNameOf<T>};
        return *this;
    }

    MethodSet& Set(std::map<std::string, MethodSet, std::less<>>& map, const std::string& name) {
        auto [it, inserted] = map.try_emplace(name);
        if (inserted) {
            it->second.qualifiedName = info_.fullName + "." + name;
        }
        return it->second;
    }

    template <class G, class S>
    Class& AddProperty(std::map<std::string, std::unique_ptr<Lua::Property>, std::less<>>& map,
                       const std::string& name, G getter, S setter) {
        auto property =
            std::make_unique<Detail::PropertyImpl<G, S>>(std::move(getter), std::move(setter));
        property->qualifiedName = info_.fullName + "." + name;
        map[name] = std::move(property);
        return *this;
    }

    static const char* OperatorName(Lua::Operator op);

    ClassInfo& info_;
};

template <class T>
const char* Class<T>::OperatorName(Lua::Operator op) {
    switch (op) {
        case Lua::Operator::Add:
            return "__add";
        case Lua::Operator::Sub:
            return "__sub";
        case Lua::Operator::Mul:
            return "__mul";
        case Lua::Operator::Div:
            return "__div";
        case Lua::Operator::Unm:
            return "__unm";
        case Lua::Operator::Eq:
            return "__eq";
        case Lua::Operator::Lt:
            return "__lt";
        case Lua::Operator::Le:
            return "__le";
        case Lua::Operator::ToString:
            return "__tostring";
    }
    return "?";
}

// An enumeration as a table of integers under its full name.
template <class E>
class Enum {
  public:
    explicit Enum(const std::string& fullName)
        : info_(ClassRegistry::Global().Open(fullName, typeid(E), &ClassTag<E>::info)) {
        static_assert(std::is_enum_v<E>);
        info_.isEnum = true;
    }
    Enum& Value(const std::string& name, E value) {
        info_.enumValues.emplace_back(name, static_cast<lua_Integer>(value));
        return *this;
    }

  private:
    ClassInfo& info_;
};

}  // namespace Engine::Lua
