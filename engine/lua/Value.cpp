/*
 * Carries single values between the Lua stack and a host variant. FromStack copies scalars and
 * strings and wraps other kinds in a Reference; Push does the reverse. Converter<Value> lends the
 * pair to templates such as Vm::GetGlobal.
 */
#include "engine/lua/Value.h"

namespace Engine::Lua {

Value::Value(Reference r) {
    // An empty reference leaves the variant at monostate, so it reads as nil.
    if (!r.Empty()) {
        v_ = std::move(r);
    }
}

Value Value::FromStack(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TBOOLEAN:
            // The comparison yields a bool; a bare int would pick the integral constructor.
            return Value(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            // Keeps Lua's integer and float subtypes apart, so 3 and 3.0 stay distinct.
            if (lua_isinteger(L, index)) {
                return Value(lua_tointeger(L, index));
            }
            return Value(lua_tonumber(L, index));
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L, index, &length);
            // The explicit length preserves embedded zero bytes.
            return Value(std::string(s, length));
        }
        default:
            return Value(Reference::FromStack(L, index));
    }
}

void Value::Push(lua_State* L) const {
    struct Pusher {
        lua_State* L;
        void operator()(std::monostate) const { lua_pushnil(L); }
        void operator()(bool b) const { lua_pushboolean(L, b ? 1 : 0); }
        void operator()(lua_Integer i) const { lua_pushinteger(L, i); }
        void operator()(lua_Number d) const { lua_pushnumber(L, d); }
        void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
        void operator()(const Reference& r) const { r.Push(L); }
    };
    std::visit(Pusher{L}, v_);
}

int Value::Type() const {
    // The case numbers follow the order of the alternatives in v_; reordering those breaks this
    // switch.
    switch (v_.index()) {
        case 0:
            return LUA_TNIL;
        case 1:
            return LUA_TBOOLEAN;
        case 2:
        case 3:
            return LUA_TNUMBER;
        case 4:
            return LUA_TSTRING;
        default:
            return std::get<Reference>(v_).Type();
    }
}

lua_Integer Value::AsInteger() const {
    if (const auto* d = std::get_if<lua_Number>(&v_)) {
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<lua_Integer>(*d);
    }
    return std::get<lua_Integer>(v_);
}

lua_Number Value::AsNumber() const {
    if (const auto* i = std::get_if<lua_Integer>(&v_)) {
        return static_cast<lua_Number>(*i);
    }
    return std::get<lua_Number>(v_);
}

TableRef Value::AsTable() const {
    const Reference& r = AsReference();
    // A reference of another kind throws the same exception as a value that holds no reference.
    if (r.Type() != LUA_TTABLE) {
        throw std::bad_variant_access();
    }
    return TableRef(r);
}

FunctionRef Value::AsFunction() const {
    const Reference& r = AsReference();
    if (r.Type() != LUA_TFUNCTION) {
        throw std::bad_variant_access();
    }
    return FunctionRef(r);
}

bool Converter<Value>::Read(lua_State* L, int index, Value& out) {
    // Any value fits, nil included, so reading never reports a mismatch.
    out = Value::FromStack(L, index);
    return true;
}

void Converter<Value>::Push(lua_State* L, const Value& value) {
    value.Push(L);
}

}  // namespace Engine::Lua
