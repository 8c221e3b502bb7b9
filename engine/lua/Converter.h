/*
 * Maps host types to Lua values at compile time, with one Converter specialisation chosen per
 * type. Read checks the value at a stack index and reports a mismatch by returning false, so a
 * caller can try something else. Push must leave exactly one value on the stack, because the
 * container code relies on it. Containers build on their element's converter through
 * Detail::ReadAs, so they nest. A type without a specialisation falls to the primary template,
 * which treats it as an exposed class.
 */
#pragma once
// Conversions between Lua values and host types.
//
//   numbers       integral types <-> Lua integers (the value must fit), floating <-> numbers
//   bool          booleans only (nil is not false)
//   text          std::string, std::string_view, const char* <-> strings (binary-safe)
//   bytes         std::vector<std::uint8_t>, std::span<const std::uint8_t> <-> strings
//   containers    std::vector<T> <-> sequences; std::map / std::unordered_map <-> tables
//   std::optional nullopt <-> nil
//   enums         <-> integers
//   classes       exposed classes <-> userdata (see Objects.h and Class.h)
//   Lua values    Reference, FunctionRef, TableRef, Value, Callable<Sig>
//
// Numbers read like the Lua C API's luaL_checkinteger / luaL_checknumber (a numeric string
// converts; an integer must fit its type exactly); strings and booleans must be strings and
// booleans. Among overloads, one whose parameter kinds match the argument types exactly wins
// over one that needs a conversion, whatever the registration order.

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/lua/ClassInfo.h"
#include "engine/lua/Objects.h"

namespace Engine::Lua {

class Reference;
class FunctionRef;
class TableRef;
class Value;
template <class Sig>
class Callable;

// Every specialisation offers:
//   Storage                         what a read produces (often the type itself)
//   static bool Read(L, i, Storage&) false when the value does not convert
//   static void Push(L, const T&)
//   static std::string TypeName()   the type as the language-server annotations write it
//   kLuaType                        the Lua type an exact match has (kAnyLuaType: any)
// The primary template covers exposed classes by value.
inline constexpr int kAnyLuaType = Overload::kAnyType;

// Enable lets partial specialisations switch themselves on by type trait; a type matching none of
// them lands here. With kLuaType at plain userdata, an exact match tells a class from a number or
// string, but not one class from another.
template <class T, class Enable = void>
struct Converter {
    static_assert(std::is_class_v<T>, "this type has no Lua conversion");
    static constexpr bool kIsClass = true;
    static constexpr int kLuaType = LUA_TUSERDATA;
    using Storage = T;

    static bool Read(lua_State* L, int index, T& out) {
        Detail::ObjectArg<T> arg;
        if (!Detail::ReadRequired(L, index, arg)) {
            return false;
        }
        // Keeps the assignment from being compiled for types that lack it; for those, Read always
        // returns false.
        if constexpr (std::is_copy_assignable_v<T>) {
            out = *arg.ptr;
            return true;
        } else {
            return false;
        }
    }
    static void Push(lua_State* L, const T& value) { Detail::PushCopy(L, value); }
    static void Push(lua_State* L, T&& value) { Detail::PushCopy(L, std::move(value)); }
    static std::string TypeName() { return Detail::ClassTypeName(Detail::ClassOf<T>(), "any"); }
};

template <class T>
inline constexpr bool kIsClassType = Converter<std::remove_cvref_t<T>>::kIsClass;

// Defaults for the specialisations; one with a single exact Lua type hides kLuaType with its own
// constant. const char* and std::optional also take nil, so they keep kAnyLuaType, which
// Overload::MatchesExactly skips.
struct ValueConverter {
    static constexpr bool kIsClass = false;
    static constexpr int kLuaType = kAnyLuaType;
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    : ValueConverter {
    using Storage = T;
    static constexpr int kLuaType = LUA_TNUMBER;
    // lua_tointegerx also takes numeric strings and floats with an integral value: 3.0 and "3"
    // read as 3, while 3.5 fails. Narrower types are then range-checked, so for std::uint8_t 255
    // passes, and 256 or -1 returns false with out untouched.
    static bool Read(lua_State* L, int index, T& out) {
        int isInteger = 0;
        const lua_Integer v = lua_tointegerx(L, index, &isInteger);
        if (!isInteger) {
            return false;
        }
        // 64-bit unsigned values travel as their two's-complement bit pattern.
        if constexpr (sizeof(T) < sizeof(lua_Integer)) {
            // Both limits fit in lua_Integer because T is smaller. For a 64-bit unsigned type the
            // maximum would cast to -1 and no value could pass.
            if (v < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
                v > static_cast<lua_Integer>(std::numeric_limits<T>::max())) {
                return false;
            }
        }
        out = static_cast<T>(v);
        return true;
    }
    static void Push(lua_State* L, T value) { lua_pushinteger(L, static_cast<lua_Integer>(value)); }
    static std::string TypeName() { return "integer"; }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> : ValueConverter {
    using Storage = T;
    static constexpr int kLuaType = LUA_TNUMBER;
    static bool Read(lua_State* L, int index, T& out) {
        int isNumber = 0;
        const lua_Number v = lua_tonumberx(L, index, &isNumber);
        // Written even on failure, where lua_tonumberx returns 0, so callers must go by the result
        // and not by out.
        out = static_cast<T>(v);
        return isNumber != 0;
    }
    static void Push(lua_State* L, T value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
    static std::string TypeName() { return "number"; }
};

template <>
struct Converter<bool> : ValueConverter {
    using Storage = bool;
    static constexpr int kLuaType = LUA_TBOOLEAN;
    static bool Read(lua_State* L, int index, bool& out) {
        // lua_toboolean would accept anything, with nil as false and 0 as true, so the type is
        // tested first.
        if (lua_type(L, index) != LUA_TBOOLEAN) {
            return false;
        }
        out = lua_toboolean(L, index) != 0;
        return true;
    }
    static void Push(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
    static std::string TypeName() { return "boolean"; }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_enum_v<T>>> : ValueConverter {
    using Storage = T;
    static constexpr int kLuaType = LUA_TNUMBER;
    using Underlying = std::underlying_type_t<T>;
    // Goes through the underlying type's reader, so its range check applies: with std::uint8_t
    // beneath, 256 is refused. Membership is not checked; 200 is accepted even when no enumerator
    // has that value.
    static bool Read(lua_State* L, int index, T& out) {
        Underlying v{};
        if (!Converter<Underlying>::Read(L, index, v)) {
            return false;
        }
        out = static_cast<T>(v);
        return true;
    }
    static void Push(lua_State* L, T value) {
        lua_pushinteger(L, static_cast<lua_Integer>(static_cast<Underlying>(value)));
    }
    static std::string TypeName() { return Detail::ClassTypeName(Detail::ClassOf<T>(), "integer"); }
};

template <>
struct Converter<std::string_view> : ValueConverter {
    using Storage = std::string_view;
    static constexpr int kLuaType = LUA_TSTRING;
    // The view points into Lua's own string, so it holds only while that string stays reachable in
    // the VM. lua_tolstring would turn a number into a string in place and upset a lua_next walk
    // over keys; testing for LUA_TSTRING first rules that out, also for the readers built on this
    // one.
    static bool Read(lua_State* L, int index, std::string_view& out) {
        if (lua_type(L, index) != LUA_TSTRING) {
            return false;
        }
        size_t length = 0;
        const char* s = lua_tolstring(L, index, &length);
        out = std::string_view(s, length);
        return true;
    }
    static void Push(lua_State* L, std::string_view value) {
        lua_pushlstring(L, value.data(), value.size());
    }
    static std::string TypeName() { return "string"; }
};

template <>
struct Converter<std::string> : ValueConverter {
    using Storage = std::string;
    static constexpr int kLuaType = LUA_TSTRING;
    static bool Read(lua_State* L, int index, std::string& out) {
        std::string_view view;
        if (!Converter<std::string_view>::Read(L, index, view)) {
            return false;
        }
        out.assign(view);
        return true;
    }
    static void Push(lua_State* L, const std::string& value) {
        lua_pushlstring(L, value.data(), value.size());
    }
    static std::string TypeName() { return "string"; }
};

// Nil stands for a null pointer in both directions, hence the question mark in the annotation. No
// length is carried, so C code sees the text only up to its first zero byte.
template <>
struct Converter<const char*> : ValueConverter {
    using Storage = const char*;
    static bool Read(lua_State* L, int index, const char*& out) {
        if (lua_isnil(L, index)) {
            out = nullptr;
            return true;
        }
        if (lua_type(L, index) != LUA_TSTRING) {
            return false;
        }
        out = lua_tostring(L, index);
        return true;
    }
    static void Push(lua_State* L, const char* value) {
        if (value == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, value);
        }
    }
    static std::string TypeName() { return "string?"; }
};

template <>
struct Converter<std::span<const std::uint8_t>> : ValueConverter {
    using Storage = std::span<const std::uint8_t>;
    static constexpr int kLuaType = LUA_TSTRING;
    static bool Read(lua_State* L, int index, Storage& out) {
        std::string_view view;
        if (!Converter<std::string_view>::Read(L, index, view)) {
            return false;
        }
        out = Storage(reinterpret_cast<const std::uint8_t*>(view.data()), view.size());
        return true;
    }
    static void Push(lua_State* L, Storage value) {
        lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
    }
    static std::string TypeName() { return "string"; }
};

template <>
struct Converter<std::vector<std::uint8_t>> : ValueConverter {
    using Storage = std::vector<std::uint8_t>;
    static constexpr int kLuaType = LUA_TSTRING;
    static bool Read(lua_State* L, int index, Storage& out) {
        std::string_view view;
        if (!Converter<std::string_view>::Read(L, index, view)) {
            return false;
        }
        out.assign(view.begin(), view.end());
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
    }
    static std::string TypeName() { return "string"; }
};

namespace Detail {
// Reads an element or entry and stores it as `T`.
template <class T>
bool ReadAs(lua_State* L, int index, T& out) {
    // Storage can be another type than T, hence the read into a temporary and the conversion
    // afterwards. out changes only on success.
    typename Converter<T>::Storage storage{};
    if (!Converter<T>::Read(L, index, storage)) {
        return false;
    }
    out = T(std::move(storage));
    return true;
}
}  // namespace Detail

template <class T>
struct Converter<std::optional<T>> : ValueConverter {
    using Storage = std::optional<T>;
    static bool Read(lua_State* L, int index, Storage& out) {
        // A missing trailing argument counts as nil, and both succeed with an empty optional. Any
        // other value must convert as T, so a wrong type fails instead of becoming nullopt.
        if (lua_isnoneornil(L, index)) {
            out.reset();
            return true;
        }
        T value{};
        if (!Detail::ReadAs<T>(L, index, value)) {
            return false;
        }
        out = std::move(value);
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        if (value) {
            Converter<T>::Push(L, *value);
        } else {
            lua_pushnil(L);
        }
    }
    static std::string TypeName() { return Converter<T>::TypeName() + "?"; }
};

template <class T, class A>
struct Converter<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>>
    : ValueConverter {
    using Storage = std::vector<T, A>;
    static constexpr int kLuaType = LUA_TTABLE;
    // Reads elements 1 to the raw length without metamethods. One bad element fails the whole
    // read, with the stack restored but out holding the elements before it: for integers, {1, 2,
    // "x"} returns false and leaves 1 and 2 in out.
    static bool Read(lua_State* L, int index, Storage& out) {
        if (lua_type(L, index) != LUA_TTABLE) {
            return false;
        }
        // Pushing shifts relative indices: from the first lua_rawgeti on, -1 would name the
        // element instead of the table.
        index = lua_absindex(L, index);
        const auto count = static_cast<lua_Integer>(lua_rawlen(L, index));
        out.clear();
        out.reserve(static_cast<size_t>(count));
        luaL_checkstack(L, 2, nullptr);
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, index, i);
            T element{};
            const bool ok = Detail::ReadAs<T>(L, -1, element);
            lua_pop(L, 1);
            if (!ok) {
                return false;
            }
            out.push_back(std::move(element));
        }
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        luaL_checkstack(L, 3, nullptr);
        lua_createtable(L, static_cast<int>(value.size()), 0);
        lua_Integer i = 0;
        for (const auto& element : value) {
            Converter<T>::Push(L, element);
            // The table sits at -2 once the element is pushed, and lua_rawseti pops the element.
            // The pre-increment makes the first index 1.
            lua_rawseti(L, -2, ++i);
        }
    }
    // Suffixes follow the nesting: a vector of optional integers gives integer?[], an optional
    // vector of integers gives integer[]?.
    static std::string TypeName() { return Converter<T>::TypeName() + "[]"; }
};

namespace Detail {
template <class Map>
struct MapConverter : ValueConverter {
    using Storage = Map;
    static constexpr int kLuaType = LUA_TTABLE;
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    // Walks the pairs in lua_next order, which is unspecified. A key or value that does not
    // convert fails the read, and out keeps the pairs stored before it.
    static bool Read(lua_State* L, int index, Storage& out) {
        if (lua_type(L, index) != LUA_TTABLE) {
            return false;
        }
        index = lua_absindex(L, index);
        out.clear();
        luaL_checkstack(L, 3, nullptr);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            K key{};
            V value{};
            // Key readers never convert in place, so lua_next can go on from the key.
            if (!ReadAs<K>(L, -2, key) || !ReadAs<V>(L, -1, value)) {
                // Drops value and key, since leaving early skips the lua_next call that would have
                // consumed the key.
                lua_pop(L, 2);
                return false;
            }
            // Two Lua keys can read as one host key: 1 and "1" both give 1 for an integer K. The
            // one visited last wins.
            out.insert_or_assign(std::move(key), std::move(value));
            lua_pop(L, 1);
        }
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        luaL_checkstack(L, 4, nullptr);
        lua_createtable(L, 0, static_cast<int>(value.size()));
        for (const auto& [k, v] : value) {
            Converter<K>::Push(L, k);
            Converter<V>::Push(L, v);
            // Takes the key from below the value, so the key has to be pushed first; both are
            // popped and the table is on top again.
            lua_rawset(L, -3);
        }
    }
    static std::string TypeName() {
        return "table<" + Converter<K>::TypeName() + ", " + Converter<V>::TypeName() + ">";
    }
};
}  // namespace Detail

template <class K, class V, class C, class A>
struct Converter<std::map<K, V, C, A>> : Detail::MapConverter<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Converter<std::unordered_map<K, V, H, E, A>>
    : Detail::MapConverter<std::unordered_map<K, V, H, E, A>> {};

template <class T>
struct Converter<std::shared_ptr<T>> : ValueConverter {
    using Storage = std::shared_ptr<T>;
    static bool Read(lua_State* L, int index, Storage& out) {
        // Read as the mutable type, so std::shared_ptr<const T> converts too.
        std::shared_ptr<std::remove_cv_t<T>> shared;
        if (!Detail::ReadShared<std::remove_cv_t<T>>(L, index, shared)) {
            return false;
        }
        out = std::move(shared);
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        // ClassPolicy leaves the way of holding to the class, where the weak_ptr converter asks
        // for a weak hold outright.
        Detail::PushShared(L, value, HoldRequest::ClassPolicy);
    }
    static std::string TypeName() {
        return Detail::ClassTypeName(Detail::ClassOf<T>(), "any") + "?";
    }
};

template <class T>
struct Converter<std::weak_ptr<T>> : ValueConverter {
    using Storage = std::weak_ptr<T>;
    // The shared_ptr lives only for this call, so the caller gets an observer and must lock it
    // before use; the object may be gone by then.
    static bool Read(lua_State* L, int index, Storage& out) {
        std::shared_ptr<T> shared;
        if (!Detail::ReadShared<std::remove_cv_t<T>>(L, index, shared)) {
            return false;
        }
        out = shared;
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        // An expired pointer locks to null, so PushShared receives a null pointer in that case.
        // Otherwise the temporary owner keeps the object alive until the call returns.
        Detail::PushShared(L, value.lock(), HoldRequest::Weak);
    }
    static std::string TypeName() {
        return Detail::ClassTypeName(Detail::ClassOf<T>(), "any") + "?";
    }
};

// Lua-side values held by the host; defined with their classes.
template <>
struct Converter<Reference> : ValueConverter {
    using Storage = Reference;
    // The bodies need the complete class, but the specialisation itself has to be visible before
    // anything uses the converter, or the primary template would be chosen.
    static bool Read(lua_State* L, int index, Reference& out);
    static void Push(lua_State* L, const Reference& value);
    static std::string TypeName() { return "any"; }
};
template <>
struct Converter<FunctionRef> : ValueConverter {
    using Storage = FunctionRef;
    // Only a function matches exactly; nil or a callable table does not.
    static constexpr int kLuaType = LUA_TFUNCTION;
    static bool Read(lua_State* L, int index, FunctionRef& out);
    static void Push(lua_State* L, const FunctionRef& value);
    static std::string TypeName() { return "function?"; }
};
template <>
struct Converter<TableRef> : ValueConverter {
    using Storage = TableRef;
    static constexpr int kLuaType = LUA_TTABLE;
    static bool Read(lua_State* L, int index, TableRef& out);
    static void Push(lua_State* L, const TableRef& value);
    static std::string TypeName() { return "table?"; }
};
// kLuaType stays at any here and for Reference, so such a parameter never rules an overload out in
// MatchesExactly.
template <>
struct Converter<Value> : ValueConverter {
    using Storage = Value;
    static bool Read(lua_State* L, int index, Value& out);
    static void Push(lua_State* L, const Value& value);
    static std::string TypeName() { return "any"; }
};

}  // namespace Engine::Lua
