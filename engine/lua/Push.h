#pragma once
// Pushing host values by their declared type: references and pointers to exposed objects are
// handed over by reference, everything else by value; a std::tuple pushes each element.

#include <lua.hpp>

#include <string>
#include <tuple>
#include <type_traits>

#include "engine/lua/Converter.h"

namespace Engine::Lua::Detail {

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <class T>
inline constexpr bool kIsObjectPointer =
    std::is_pointer_v<T> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> &&
    std::is_class_v<std::remove_pointer_t<T>> && kIsClassType<std::remove_pointer_t<T>>;

// The annotation type of a declared parameter or result type.
template <class T>
std::string DeclaredTypeName() {
    using D = std::remove_cvref_t<T>;
    if constexpr (kIsObjectPointer<D>) {
        return Converter<std::remove_cv_t<std::remove_pointer_t<D>>>::TypeName() + "?";
    } else {
        return Converter<D>::TypeName();
    }
}

// Returns the number of values pushed.
template <class Declared, class V>
int PushAs(lua_State* L, V&& value) {
    using D = std::remove_cvref_t<Declared>;
    if constexpr (IsTuple<D>::value) {
        return std::apply(
            [L](auto&&... element) { return (0 + ... + PushAs<decltype(element)>(L, element)); },
            value);
    } else if constexpr (kIsObjectPointer<D>) {
        PushBorrowed(L, value);
        return 1;
    } else if constexpr (std::is_lvalue_reference_v<Declared> && std::is_class_v<D> &&
                         kIsClassType<D>) {
        PushBorrowed(L, &value);
        return 1;
    } else {
        Converter<D>::Push(L, std::forward<V>(value));
        return 1;
    }
}

template <class Declared>
constexpr int PushedCount() {
    using D = std::remove_cvref_t<Declared>;
    if constexpr (std::is_void_v<D>) {
        return 0;
    } else if constexpr (IsTuple<D>::value) {
        return std::tuple_size_v<D>;
    } else {
        return 1;
    }
}

}  // namespace Engine::Lua::Detail
