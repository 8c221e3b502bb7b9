#pragma once
// Layout of the userdata that carry host values. Every one starts with a sealed header, so a
// type check is a length check and one comparison (no metatable lookups): the seal is the
// header's own address mixed with a per-process random key, which foreign userdata cannot
// carry by chance or by crafted contents.

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "engine/lua/ClassInfo.h"

namespace Engine::Lua {

extern const std::uintptr_t kUserdataSealKey;

struct UserdataHeader {
    std::uintptr_t seal;
    const ClassInfo* cls;
    void* ptr;  // the object (or the value copy) as a pointer to cls's C++ type
    Holding holding;

    bool Sealed() const {
        return seal == (reinterpret_cast<std::uintptr_t>(this) ^ kUserdataSealKey);
    }
};

struct ObjectBox : UserdataHeader {
    std::shared_ptr<void> strong;
    std::weak_ptr<void> weak;
    const void* identity;  // address of the complete object: equal for every view of it
};

// The header of one of our userdata at `index`, or null.
inline UserdataHeader* ToHeader(lua_State* L, int index) {
    void* p = lua_touserdata(L, index);
    if (p == nullptr || lua_rawlen(L, index) < sizeof(UserdataHeader)) {
        return nullptr;
    }
    auto* h = static_cast<UserdataHeader*>(p);
    return h->Sealed() ? h : nullptr;
}

enum class Access { Ok, Unrelated, Destroyed };

// The object or value of the userdata seen as `want`. A weakly held object is locked into
// `keep` (so it survives the call that uses it) and reported Destroyed once its owner let go.
Access ObjectPointerSlow(UserdataHeader* h, const ClassInfo* want, void** out,
                         std::shared_ptr<void>* keep);

inline Access ObjectPointer(UserdataHeader* h, const ClassInfo* want, void** out,
                            std::shared_ptr<void>* keep) {
    if (h->cls == want && h->holding != Holding::Weak) {
        *out = h->ptr;
        return Access::Ok;
    }
    return ObjectPointerSlow(h, want, out, keep);
}
// True for nil and for weakly held objects whose owner destroyed them (or marked them so).
bool IsNullObject(lua_State* L, int index);
// Identity of the complete object (null when not an object userdata).
const void* ObjectIdentity(UserdataHeader* h);

// How a pushed object is to be held.
enum class HoldRequest {
    ClassPolicy,  // shared, or weak for classes declared held weakly
    Strong,       // shared whatever the class says (objects made by scripts)
    Weak,
    Borrowed,
};

// Pushes an object userdata, reusing the VM's cached userdata of the same object so that one
// object is one Lua value. `owner` is null for borrowed objects.
void PushObjectBox(lua_State* L, const ClassInfo* cls, void* ptr, const void* identity,
                   std::shared_ptr<void> owner, HoldRequest request);

// Starts a value userdata: returns the memory to construct the value in; FinishValueBox
// seals it and sets the metatable once the value is constructed.
void* NewValueBox(lua_State* L, const ClassInfo* cls);
void FinishValueBox(lua_State* L, const ClassInfo* cls);

// The most derived registered class of an object whose static type is `declared`, adjusting
// `ptr` to point at it.
const ClassInfo* MostDerived(const ClassInfo* declared, const std::type_info& dynamic, void*& ptr);

}  // namespace Engine::Lua
