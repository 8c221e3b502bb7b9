#pragma once
// Any Lua value on the host side: nil, booleans, numbers and strings by value; tables,
// functions, userdata and threads by reference. Used for "object" slots (string-to-object maps,
// chunk results).

#include <lua.hpp>

#include <concepts>
#include <string>
#include <string_view>
#include <variant>

#include "engine/lua/FunctionRef.h"
#include "engine/lua/Reference.h"
#include "engine/lua/TableRef.h"

namespace Engine::Lua {

class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : v_(static_cast<lua_Integer>(i)) {}
    template <std::floating_point T>
    Value(T d) : v_(static_cast<lua_Number>(d)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Reference r);

    static Value FromStack(lua_State* L, int index);
    void Push(lua_State* L) const;

    // LUA_TNIL, LUA_TBOOLEAN, LUA_TNUMBER, LUA_TSTRING, LUA_TTABLE, LUA_TFUNCTION, ...
    int Type() const;
    bool IsNil() const { return Type() == LUA_TNIL; }
    bool IsInteger() const { return std::holds_alternative<lua_Integer>(v_); }

    // Typed views; a wrong kind throws std::bad_variant_access (numbers convert both ways).
    bool AsBool() const { return std::get<bool>(v_); }
    lua_Integer AsInteger() const;
    lua_Number AsNumber() const;
    const std::string& AsString() const { return std::get<std::string>(v_); }
    const Reference& AsReference() const { return std::get<Reference>(v_); }
    TableRef AsTable() const;
    FunctionRef AsFunction() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

  private:
    std::variant<std::monostate, bool, lua_Integer, lua_Number, std::string, Reference> v_;
};

}  // namespace Engine::Lua
