#pragma once
// Typed front of the object userdata: reading host objects from Lua and pushing them.

#include <lua.hpp>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/lua/ClassInfo.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/Userdata.h"

namespace Engine::Lua::Detail {

[[noreturn]] void ThrowNotExposed(const std::type_info& type);
std::string ClassTypeName(const ClassInfo* info, const char* fallback);
// Owner of the object in the userdata (locks weak holders; empty for borrowed ones).
std::shared_ptr<void> OwnerOf(UserdataHeader* h);

template <class T>
const ClassInfo* ClassOf() {
    return ClassTag<std::remove_cv_t<T>>::info;
}

template <class T>
struct ObjectArg {
    T* ptr = nullptr;
    std::shared_ptr<void> keep;  // holds a weakly held object for the call
};

// A required object argument: false when the value is not such an object; throws
// DestroyedObjectError when it was destroyed.
template <class T>
bool ReadRequired(lua_State* L, int index, ObjectArg<T>& out) {
    UserdataHeader* h = ToHeader(L, index);
    if (h == nullptr) {
        return false;
    }
    void* p = nullptr;
    switch (ObjectPointer(h, ClassOf<T>(), &p, &out.keep)) {
        case Access::Ok:
            out.ptr = static_cast<T*>(p);
            return true;
        case Access::Destroyed:
            throw DestroyedObjectError(h->cls->fullName);
        case Access::Unrelated:
            break;
    }
    return false;
}

// A nullable object argument: nil and destroyed objects read as null.
template <class T>
bool ReadNullable(lua_State* L, int index, ObjectArg<T>& out) {
    if (lua_isnil(L, index)) {
        out.ptr = nullptr;
        return true;
    }
    UserdataHeader* h = ToHeader(L, index);
    if (h == nullptr) {
        return false;
    }
    void* p = nullptr;
    switch (ObjectPointer(h, ClassOf<T>(), &p, &out.keep)) {
        case Access::Ok:
            out.ptr = static_cast<T*>(p);
            return true;
        case Access::Destroyed:
            out.ptr = nullptr;
            return true;
        case Access::Unrelated:
            break;
    }
    return false;
}

// Shared owner of an object argument, aliased to the object (non-owning for borrowed ones).
template <class T>
bool ReadShared(lua_State* L, int index, std::shared_ptr<T>& out) {
    ObjectArg<T> arg;
    if (!ReadNullable(L, index, arg)) {
        return false;
    }
    if (arg.ptr == nullptr) {
        out.reset();
        return true;
    }
    std::shared_ptr<void> owner = arg.keep ? arg.keep : OwnerOf(ToHeader(L, index));
    out = std::shared_ptr<T>(std::move(owner), arg.ptr);
    return true;
}

template <class T>
void PushObjectPtr(lua_State* L, T* p, std::shared_ptr<void> owner, HoldRequest request) {
    if (p == nullptr) {
        lua_pushnil(L);
        return;
    }
    using U = std::remove_cv_t<T>;
    const ClassInfo* cls = ClassOf<U>();
    if (cls == nullptr) {
        ThrowNotExposed(typeid(U));
    }
    void* ptr = const_cast<U*>(p);
    const void* identity = ptr;
    if constexpr (std::is_polymorphic_v<U>) {
        identity = dynamic_cast<const void*>(p);
        const std::type_info& dynamicType = typeid(*p);
        if (dynamicType != typeid(U)) {
            cls = MostDerived(cls, dynamicType, ptr);
        }
    }
    PushObjectBox(L, cls, ptr, identity, std::move(owner), request);
}

template <class T>
void PushValueCopy(lua_State* L, const ClassInfo* cls, const T& value) {
    void* memory = NewValueBox(L, cls);
    new (memory) T(value);
    FinishValueBox(L, cls);
}

// A reference or pointer handed to Lua: value classes are copied; objects owned through
// enable_shared_from_this are held by the class's policy, others are borrowed.
template <class T>
void PushBorrowed(lua_State* L, T* p) {
    if (p == nullptr) {
        lua_pushnil(L);
        return;
    }
    using U = std::remove_cv_t<T>;
    const ClassInfo* cls = ClassOf<U>();
    if (cls == nullptr) {
        ThrowNotExposed(typeid(U));
    }
    if (cls->isValue) {
        if constexpr (std::is_copy_constructible_v<U>) {
            PushValueCopy<U>(L, cls, *p);
            return;
        }
    }
    if constexpr (requires { p->weak_from_this(); }) {
        if (auto owner = p->weak_from_this().lock()) {
            PushObjectPtr<T>(L, p, std::move(owner), HoldRequest::ClassPolicy);
            return;
        }
    }
    PushObjectPtr<T>(L, p, nullptr, HoldRequest::Borrowed);
}

template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p, HoldRequest request) {
    if (!p) {
        lua_pushnil(L);
        return;
    }
    PushObjectPtr<T>(L, p.get(), std::const_pointer_cast<std::remove_cv_t<T>>(p), request);
}

// A class value by copy: a value userdata, or a new script-owned object.
template <class T>
void PushCopy(lua_State* L, T&& value) {
    using U = std::remove_cvref_t<T>;
    const ClassInfo* cls = ClassOf<U>();
    if (cls == nullptr) {
        ThrowNotExposed(typeid(U));
    }
    if (cls->isValue) {
        void* memory = NewValueBox(L, cls);
        new (memory) U(std::forward<T>(value));
        FinishValueBox(L, cls);
        return;
    }
    if constexpr (std::is_constructible_v<U, T&&>) {
        PushShared<U>(L, std::make_shared<U>(std::forward<T>(value)), HoldRequest::Strong);
    } else {
        throw std::logic_error(std::string("cannot copy ") + cls->fullName + " into Lua");
    }
}

}  // namespace Engine::Lua::Detail
