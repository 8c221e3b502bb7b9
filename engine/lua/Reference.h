#pragma once
// A host-side handle to one Lua value kept alive in the VM's registry. Copies share the slot;
// when the last copy is dropped (on any thread) the slot is queued and the VM frees it at its
// next Tick().

#include <lua.hpp>

#include <memory>

#include "engine/lua/VmLink.h"

namespace Engine::Lua {

class Reference {
  public:
    Reference() = default;

    // Main thread. Nil gives an empty reference. Functions are recorded both ways in the
    // registry (slot -> function and function -> slot), so held functions can be listed.
    static Reference FromStack(lua_State* L, int index);

    bool Empty() const { return cell_ == nullptr; }
    explicit operator bool() const { return !Empty(); }
    // True while the value can still be used (not empty, VM not closed).
    bool Alive() const;

    // Pushes the value; nil when empty or when the VM is gone.
    void Push(lua_State* L) const;
    // The VM's state; throws std::logic_error when empty or when the VM was disposed.
    lua_State* State() const {
        lua_State* L = cell_ ? cell_->Link()->state : nullptr;
        if (L == nullptr) {
            ThrowUnusable();
        }
        return L;
    }
    // Lua type of the value (LUA_TNIL when empty).
    int Type() const { return type_; }
    // Registry slot (LUA_NOREF when empty).
    int RegistryRef() const { return cell_ ? cell_->Ref() : LUA_NOREF; }

    // Drops this handle's share at once; the slot is freed at the next tick.
    void Release() {
        cell_.reset();
        type_ = LUA_TNIL;
    }

    // Same Lua value (same slot or raw-equal values).
    friend bool operator==(const Reference& a, const Reference& b);

  protected:
    [[noreturn]] void ThrowUnusable() const;

    std::shared_ptr<RefCell> cell_;
    int type_ = LUA_TNIL;
};

}  // namespace Engine::Lua
