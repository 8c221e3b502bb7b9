/*
 * Turns a Lua value on the stack into a registry slot owned by a shared cell, and back by reading
 * that slot. FromStack builds the cell; copies of the handle then share it. Push and equality ask
 * the cell's link whether the VM is still open before they touch Lua, so after closing, Push gives
 * nil.
 */
#include "engine/lua/Reference.h"

#include <stdexcept>

#include "engine/lua/Vm.h"

namespace Engine::Lua {

Reference Reference::FromStack(lua_State* L, int index) {
    Reference r;
    const int type = lua_type(L, index);
    if (type == LUA_TNIL || type == LUA_TNONE) {
        return r;
    }
    // A negative index would point at another value after the pushes below.
    index = lua_absindex(L, index);
    Vm& vm = Vm::From(L);
    const std::shared_ptr<VmLink>& link = vm.Link();
    int ref = LUA_NOREF;
    if (type == LUA_TFUNCTION) {
        // One slot per function, shared by all its holders.
        lua_pushvalue(L, index);
        if (lua_rawget(L, LUA_REGISTRYINDEX) == LUA_TNUMBER) {
            ref = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            // Counts cells, not handles: copying a Reference shares its cell and changes nothing
            // here.
            ++link->functionHolders[ref];
        } else {
            lua_pop(L, 1);
            lua_pushvalue(L, index);
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
            lua_pushvalue(L, index);
            lua_pushinteger(L, ref);
            lua_rawset(L, LUA_REGISTRYINDEX);
            link->functionHolders[ref] = 1;
        }
    } else {
        lua_pushvalue(L, index);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    r.cell_ = std::make_shared<RefCell>(link, ref, type == LUA_TFUNCTION);
    r.type_ = type;
    return r;
}

bool Reference::Alive() const {
    return cell_ && !cell_->Link()->Closed();
}

void Reference::Push(lua_State* L) const {
    if (!Alive()) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->Ref());
}

void Reference::ThrowUnusable() const {
    if (!cell_) {
        throw std::logic_error("empty Lua reference");
    }
    throw std::logic_error("the Lua VM of this reference was disposed");
}

bool operator==(const Reference& a, const Reference& b) {
    // Covers two empty references, and copies of one handle even after the VM closed.
    if (a.cell_ == b.cell_) {
        return true;
    }
    if (!a.Alive() || !b.Alive() || a.cell_->Link() != b.cell_->Link()) {
        return false;
    }
    // Different slots prove nothing for non-functions: one table captured twice may sit in slots 5
    // and 8, so the values themselves are compared below.
    if (a.cell_->Ref() == b.cell_->Ref()) {
        return true;
    }
    lua_State* L = a.State();
    a.Push(L);
    b.Push(L);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

}  // namespace Engine::Lua
