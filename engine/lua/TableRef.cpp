/*
 * Puts a type check in front of Reference so that the handle holds a table or nothing. FromStack
 * and the Converter accept the same values, but on a wrong type the first throws while the second
 * returns false and leaves the reaction to its caller. New and Length leave the Lua stack as they
 * found it.
 */
#include "engine/lua/TableRef.h"

#include <stdexcept>
#include <string>

#include "engine/lua/Vm.h"

namespace Engine::Lua {

TableRef TableRef::FromStack(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TTABLE && type != LUA_TNIL && type != LUA_TNONE) {
        throw std::invalid_argument(std::string("expected a table, got a ") +
                                    lua_typename(L, type));
    }
    return TableRef(Reference::FromStack(L, index));
}

TableRef TableRef::New(Vm& vm) {
    lua_State* L = vm.State();
    if (L == nullptr) {
        throw std::logic_error("the Lua VM was disposed");
    }
    lua_newtable(L);
    TableRef table(Reference::FromStack(L, -1));
    // The registry slot keeps the table alive from here on.
    lua_pop(L, 1);
    return table;
}

std::size_t TableRef::Length() const {
    lua_State* L = State();
    Push(L);
    // With holes this is some border, not an entry count: {1, nil, 3} may give 1 or 3.
    const std::size_t length = lua_rawlen(L, -1);
    lua_pop(L, 1);
    return length;
}

void TableRef::ThrowMismatch(lua_State* L, int top, const std::string& expected) {
    // Built before the stack is reset, because the offending value is still on top and its type is
    // read here.
    std::string message =
        std::string("table entry is a ") + luaL_typename(L, -1) + " value, expected " + expected;
    lua_settop(L, top);
    throw std::runtime_error(message);
}

bool Converter<TableRef>::Read(lua_State* L, int index, TableRef& out) {
    const int type = lua_type(L, index);
    if (type != LUA_TTABLE && type != LUA_TNIL && type != LUA_TNONE) {
        return false;
    }
    out = TableRef(Reference::FromStack(L, index));
    return true;
}

void Converter<TableRef>::Push(lua_State* L, const TableRef& value) {
    value.Push(L);
}

}  // namespace Engine::Lua
