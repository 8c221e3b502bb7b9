#pragma once
// Ref<T> across the Lua boundary, so that exposed classes may have Ref<T> fields, parameters
// and results: a script passes the object (nil and destroyed objects give an empty handle) and
// receives the object, held weakly like every scene object, or nil once it was destroyed.
// Include it before exposing such members.

#include <lua.hpp>

#include <string>
#include <type_traits>

#include "engine/lua/Converter.h"
#include "engine/lua/Objects.h"
#include "engine/scene/Ref.h"

namespace Engine::Lua {

template <class T>
struct Converter<Ref<T>> : ValueConverter {
    using Storage = Ref<T>;
    static bool Read(lua_State* L, int index, Ref<T>& out) {
        Detail::ObjectArg<std::remove_cv_t<T>> arg;
        if (!Detail::ReadNullable(L, index, arg)) {
            return false;
        }
        out = Ref<T>(arg.ptr);
        return true;
    }
    static void Push(lua_State* L, const Ref<T>& value) { Detail::PushBorrowed(L, value.Get()); }
    static std::string TypeName() {
        return Detail::ClassTypeName(Detail::ClassOf<T>(), "any") + "?";
    }
};

}  // namespace Engine::Lua
