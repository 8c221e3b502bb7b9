/*
 * Turns a script's string or class table into a component type, and checks that type before a
 * lookup or an addition. Read fills the argument without throwing for an unknown name, so the
 * caller decides how strict to be: CheckLookup accepts a name that nothing has, Required does not.
 * Class tables are resolved first through the mapped functions, then through the registered types.
 * The resulting type pointer belongs to the registry and must not be kept across its Reset.
 */
#include "engine/scene/ComponentTypeArg.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "engine/lua/ClassRegistry.h"
#include "engine/lua/Vm.h"
#include "engine/lua/VmClasses.h"

namespace Engine {

namespace {

using TypeOfFn = const ComponentType& (*)();

std::unordered_map<std::type_index, TypeOfFn>& Mapped() {
    // Allocated once and not deleted, so it can be used during static initialisation and
    // destruction.
    static auto* mapped = new std::unordered_map<std::type_index, TypeOfFn>;
    return *mapped;
}

// Registry entries come and go with state resets, so they are looked up on every use.
const ComponentType* TypeOfClass(std::type_index cls) {
    if (auto it = Mapped().find(cls); it != Mapped().end()) {
        // The map holds functions, not entries: after a reset the call simply makes the entry
        // anew.
        return &it->second();
    }
    for (const ComponentType* type : ComponentRegistry::RegisteredTypes()) {
        if (type->typeIndex() == cls) {
            return type;
        }
    }
    return nullptr;
}

// The exposed class whose class table is at `index`; none for any other table (the class
// table is compared, not just its name, so a look-alike table is refused).
const Lua::ClassInfo* ClassOfTable(lua_State* L, int index) {
    // Made absolute because the pushes below would shift a negative index.
    index = lua_absindex(L, index);
    luaL_checkstack(L, 3, nullptr);
    if (lua_getmetatable(L, index) == 0) {
        return nullptr;
    }
    const Lua::ClassInfo* cls = nullptr;
    if (lua_getfield(L, -1, "__name") == LUA_TSTRING) {
        cls = Lua::ClassRegistry::Global().Find(lua_tostring(L, -1));
    }
    // Removes the metatable and the __name value, which lua_getfield pushes even when it is nil.
    // Find has to run before this, while the string is still held on the stack.
    lua_pop(L, 2);
    if (cls == nullptr || cls->isEnum) {
        return nullptr;
    }
    Lua::Vm::From(L).Classes().PushClassTable(L, cls);
    const bool same = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    return same ? cls : nullptr;
}

}  // namespace

void MapLuaComponentClass(std::type_index cls, TypeOfFn typeOf) {
    Mapped().insert_or_assign(cls, typeOf);
}

void ComponentTypeArg::CheckLookup() const {
    // With the class table of a non-component, isClass is set and type is null, so this throws. A
    // misspelt "Spiner" has isClass false and passes; Matches then returns false for it.
    if (isClass && type == nullptr && !anyComponent) {
        throw std::invalid_argument(fmt::format("{} is not a component class", name));
    }
}

const ComponentType& ComponentTypeArg::Required() const {
    CheckLookup();
    // Comes before the null test because type is null for Component too, and the message would
    // otherwise call it unknown. Whether the class can be constructed is left to
    // ComponentRegistry::Create.
    if (anyComponent) {
        throw std::invalid_argument(
            fmt::format("cannot add {}: it is the base of every component", name));
    }
    if (type == nullptr) {
        throw std::invalid_argument(fmt::format("unknown component type \"{}\"", name));
    }
    return *type;
}

}  // namespace Engine

namespace Engine::Lua {

bool Converter<ComponentTypeArg>::Read(lua_State* L, int index, ComponentTypeArg& out) {
    const int type = lua_type(L, index);
    // lua_type is compared rather than lua_isstring called, so a number is not taken as a name.
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* s = lua_tolstring(L, index, &length);
        out.name.assign(s, length);
        out.type = ComponentRegistry::Find(out.name);
        out.isClass = false;
        out.anyComponent = false;
        return true;
    }
    if (type != LUA_TTABLE) {
        return false;
    }
    const ClassInfo* cls = ClassOfTable(L, index);
    if (cls == nullptr) {
        return false;
    }
    out.name = cls->fullName;
    // Component itself gets a flag instead of a type, so Matches accepts any component without
    // asking a registry entry.
    out.anyComponent = cls->type == std::type_index(typeid(Component));
    out.type = out.anyComponent ? nullptr : TypeOfClass(cls->type);
    out.isClass = true;
    return true;
}

void Converter<ComponentTypeArg>::Push(lua_State* L, const ComponentTypeArg& value) {
    // A class argument also goes back as a string, its full name, not as the class table it was
    // read from.
    lua_pushlstring(L, value.name.data(), value.name.size());
}

}  // namespace Engine::Lua
