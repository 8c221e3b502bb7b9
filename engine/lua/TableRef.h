#pragma once
// A host-held Lua table.

#include <string_view>
#include <type_traits>

#include "engine/lua/Converter.h"
#include "engine/lua/Reference.h"

namespace Engine::Lua {

class Vm;

// String literals as keys travel as strings.
template <class K>
using KeyType = std::conditional_t<std::is_array_v<K> || std::is_pointer_v<K>, std::string_view, K>;

class TableRef : public Reference {
  public:
    TableRef() = default;
    // Main thread: the table at `index`; nil gives an empty reference; any other value throws
    // std::invalid_argument.
    static TableRef FromStack(lua_State* L, int index);
    static TableRef New(Vm& vm);

    // t[key] (metamethods apply); a value that does not convert throws std::runtime_error.
    template <class T, class K>
    T Get(const K& key) const;
    template <class K, class T>
    void Set(const K& key, const T& value) const;
    // Raw length (#t without __len).
    std::size_t Length() const;

  private:
    friend class Value;
    friend struct Converter<TableRef>;
    explicit TableRef(Reference r) : Reference(std::move(r)) {}
    [[noreturn]] static void ThrowMismatch(lua_State* L, int top, const std::string& expected);
};

template <class T, class K>
T TableRef::Get(const K& key) const {
    lua_State* L = State();
    const int top = lua_gettop(L);
    Push(L);
    Converter<KeyType<K>>::Push(L, key);
    lua_gettable(L, -2);
    typename Converter<T>::Storage value{};
    if (!Converter<T>::Read(L, -1, value)) {
        ThrowMismatch(L, top, Converter<T>::TypeName());
    }
    T result(std::move(value));
    lua_settop(L, top);
    return result;
}

template <class K, class T>
void TableRef::Set(const K& key, const T& value) const {
    lua_State* L = State();
    Push(L);
    Converter<KeyType<K>>::Push(L, key);
    Converter<T>::Push(L, value);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

}  // namespace Engine::Lua
