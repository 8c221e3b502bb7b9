#pragma once
// The exposed classes inside one VM: namespace tables, class tables and instance metatables,
// each built on first use and then kept in the registry.

#include <lua.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/ClassInfo.h"

namespace Engine::Lua {

class VmClasses {
  public:
    explicit VmClasses(lua_State* L);

    void PushMetatable(lua_State* L, const ClassInfo* cls);
    void PushClassTable(lua_State* L, const ClassInfo* cls);
    // Pushes the class or namespace table of `fullName`; pushes nothing and returns false
    // when there is neither.
    bool PushNamespaceOrClass(lua_State* L, std::string_view fullName);
    void PushObjectCache(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, cacheRef_); }
    void PushEventProxy(lua_State* L, const EventBinding* event);
    // Globals for the namespace roots and top-level classes known now.
    void InstallRoots(lua_State* L);
    // Calls `visit` with each of the binding's own tables pushed (metatables, member caches,
    // class and namespace tables, the object cache), for tools that look at script data.
    void ForEachInternalTable(lua_State* L, const std::function<void(lua_State*, int)>& visit);

  private:
    int Slot(std::vector<int>& slots, const ClassInfo* cls);

    std::vector<int> metatables_;
    std::vector<int> classTables_;
    std::map<std::string, int, std::less<>> namespaces_;
    int cacheRef_ = LUA_NOREF;
};

}  // namespace Engine::Lua
