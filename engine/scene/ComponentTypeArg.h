#pragma once
// A component type as a script names it: a registered type name ("Spinner") or the class
// table of an exposed component class (Engine.Node). Take it as a parameter of exposed
// functions that look components up or add them.

#include <lua.hpp>

#include <string>
#include <typeindex>

#include "engine/lua/Converter.h"
#include "engine/scene/ComponentRegistry.h"

namespace Engine {

struct ComponentTypeArg {
    std::string name;                     // as the script gave it (a class's full name for a class)
    const ComponentType* type = nullptr;  // none: no such type (or any, see below)
    bool isClass = false;
    bool anyComponent = false;  // Engine.Component: every component matches

    // Throws std::invalid_argument for an exposed class that is no component class (a script
    // mistake); an unknown type name is fine for lookups (nothing has it).
    void CheckLookup() const;
    bool Matches(const Component& component) const {
        return anyComponent || (type != nullptr && type->IsInstance(component));
    }
    // For additions: std::invalid_argument unless it names a type that can be added.
    const ComponentType& Required() const;
};

// Makes the exposed class of T usable as a component type even when T is not registered by
// name (classes registered with ComponentRegistry are found without this).
void MapLuaComponentClass(std::type_index cls, const ComponentType& (*typeOf)());
template <class T>
void MapLuaComponentClass() {
    MapLuaComponentClass(typeid(T), &ComponentRegistry::TypeOf<T>);
}

}  // namespace Engine

namespace Engine::Lua {

template <>
struct Converter<ComponentTypeArg> : ValueConverter {
    using Storage = ComponentTypeArg;
    static bool Read(lua_State* L, int index, ComponentTypeArg& out);
    static void Push(lua_State* L, const ComponentTypeArg& value);  // the name
    static std::string TypeName() { return "string|table"; }
};

}  // namespace Engine::Lua
