/*
 * Gives Lua its view of the registered C++ classes: metatables for instances, tables for classes
 * and namespaces, and small userdata for events. Tables are built on first use and kept in
 * registry slots, classes by id and namespaces by name. A failed lookup enters an index function
 * here, which asks ClassInfo or the registry and stores methods and nested tables so the next
 * lookup stays in Lua. ClassInfo, MethodSet, Property and EventBinding travel as raw pointers, so
 * they must keep their addresses while the VM lives. The constructor must run before InstallRoots
 * publishes the root names as globals.
 */
#include "engine/lua/VmClasses.h"

#include <string>

#include "engine/lua/ClassRegistry.h"
#include "engine/lua/ErrorText.h"
#include "engine/lua/Userdata.h"
#include "engine/lua/Vm.h"

namespace Engine::Lua {

namespace {

constexpr const char* kEventMetatable = "Engine.Lua.Event";

// The closure holds the class as a light userdata. InstanceIndex keeps its member cache in upvalue
// 1 and so reads the class from 2.
const ClassInfo* UpvalueClass(lua_State* L, int upvalue = 1) {
    return static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

// Callers make sure the slot holds a string: lua_tolstring returns null for most other kinds and
// rewrites a number in place. The view lasts only while Lua still holds that string.
std::string_view StringKey(lua_State* L, int index) {
    size_t length = 0;
    const char* s = lua_tolstring(L, index, &length);
    return {s, length};
}

// Serves both obj:IsNull() and the global IsNull(obj).
int IsNullFunction(lua_State* L) {
    lua_pushboolean(L, IsNullObject(L, 1) ? 1 : 0);
    return 1;
}

// Pushes what an instance key resolves to: a method closure, a Property* or false.
void PushInstanceMember(lua_State* L, const ClassInfo* cls, std::string_view key) {
    // Methods hide properties of the same name, and a class's own IsNull hides the built-in one.
    if (const MethodSet* method = cls->FindMethod(key)) {
        method->PushClosure(L);
    } else if (const Property* property = cls->FindProperty(key)) {
        lua_pushlightuserdata(L, const_cast<Property*>(property));
    } else if (key == "IsNull" && !cls->isValue) {
        lua_pushcfunction(L, &IsNullFunction);
    } else {
        // False rather than nil, because a table cannot store nil and the miss could not be
        // cached.
        lua_pushboolean(L, 0);
    }
}

// __index of classes with properties: (object, key); upvalues: member cache, class.
int InstanceIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    int type = lua_rawget(L, lua_upvalueindex(1));
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        if (lua_type(L, 2) != LUA_TSTRING) {
            lua_pushnil(L);
            return 1;
        }
        PushInstanceMember(L, UpvalueClass(L, 2), StringKey(L, 2));
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, lua_upvalueindex(1));
        type = lua_type(L, -1);
    }
    // The cached type tells the member kind: a Property* is read afresh on each access, false
    // becomes nil, and a method closure is already the result.
    if (type == LUA_TLIGHTUSERDATA) {
        const auto* property = static_cast<const Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        try {
            property->Get(L, 1);
        } catch (const std::exception& e) {
            return RaiseException(L, e);
        }
    } else if (type == LUA_TBOOLEAN) {
        lua_pushnil(L);
    }
    return 1;
}

// __index of the member table of classes with methods only: (members, key); fills the table
// so that later lookups never leave the VM.
int MethodIndex(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    PushInstanceMember(L, UpvalueClass(L), StringKey(L, 2));
    // Anything but a method reads as nil and is not stored, so a repeated miss comes back here.
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

// Userdata has no fields of its own, so each assignment to an instance arrives here as (object,
// key, value). The code after each RaiseError relies on it not returning.
int InstanceNewIndex(lua_State* L) {
    const ClassInfo* cls = UpvalueClass(L);
    if (lua_type(L, 2) != LUA_TSTRING) {
        RaiseError(L, "cannot set a non-string key on " + cls->fullName);
    }
    const std::string_view key = StringKey(L, 2);
    const Property* property = cls->FindProperty(key);
    if (property == nullptr) {
        RaiseError(L, "cannot set unknown member '" + std::string(key) + "' of " + cls->fullName);
    }
    if (!property->Writable()) {
        RaiseError(L, "cannot set read-only " + property->qualifiedName);
    }
    try {
        property->Set(L, 1, 3);
    } catch (const std::exception& e) {
        return RaiseException(L, e);
    }
    return 0;
}

int Gc(lua_State* L) {
    UserdataHeader* h = ToHeader(L, 1);
    if (h == nullptr) {
        return 0;
    }
    // Lua frees the block itself, so only the contents are destroyed: a value through its class's
    // destroyer, if there is one, and an object box by an explicit destructor call.
    if (h->holding == Holding::Value) {
        if (h->cls->destroyValue != nullptr) {
            h->cls->destroyValue(h->ptr);
        }
    } else {
        static_cast<ObjectBox*>(h)->~ObjectBox();
    }
    h->seal = 0;
    return 0;
}

// Two userdata can stand for one object, so identities are compared. A null identity equals
// nothing here, but Lua answers x == x itself without calling this.
int ObjectEq(lua_State* L) {
    UserdataHeader* a = ToHeader(L, 1);
    UserdataHeader* b = ToHeader(L, 2);
    const void* ia = a != nullptr ? ObjectIdentity(a) : nullptr;
    lua_pushboolean(L, ia != nullptr && b != nullptr && ia == ObjectIdentity(b) ? 1 : 0);
    return 1;
}

const MethodSet* UpvalueSet(lua_State* L) {
    return static_cast<const MethodSet*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int OperatorEntry(lua_State* L) {
    return UpvalueSet(L)->Dispatch(L);
}

// Lua passes the operand twice to __unm.
int UnaryEntry(lua_State* L) {
    lua_settop(L, 1);
    return UpvalueSet(L)->Dispatch(L);
}

// == never raises: operands no overload takes are simply not equal.
int EqEntry(lua_State* L) {
    const int results = UpvalueSet(L)->TryDispatch(L);
    if (results == Overload::kMismatch) {
        lua_pushboolean(L, 0);
        return 1;
    }
    return results;
}

const char* MetamethodName(Operator op) {
    switch (op) {
        case Operator::Add:
            return "__add";
        case Operator::Sub:
            return "__sub";
        case Operator::Mul:
            return "__mul";
        case Operator::Div:
            return "__div";
        case Operator::Unm:
            return "__unm";
        case Operator::Eq:
            return "__eq";
        case Operator::Lt:
            return "__lt";
        case Operator::Le:
            return "__le";
        case Operator::ToString:
            return "__tostring";
    }
    return nullptr;
}

// Runs for keys the class table does not hold; enum values are plain fields and are found before
// this. The order of the searches decides name clashes: static method, instance method,
// constructor as "new", static property, event, then nested class or namespace.
int StaticIndex(lua_State* L) {
    const ClassInfo* cls = UpvalueClass(L);
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    const std::string_view key = StringKey(L, 2);
    const MethodSet* method = cls->FindStatic(key);
    if (method == nullptr) {
        method = cls->FindMethod(key);  // Cls.Method(obj, ...)
    }
    if (method == nullptr && key == "new" && !cls->constructor.overloads.empty()) {
        method = &cls->constructor;
    }
    if (method != nullptr) {
        method->PushClosure(L);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    // Properties and events are not stored: a plain field would freeze the value and keep later
    // assignments from reaching StaticNewIndex.
    if (const Property* property = cls->FindStaticProperty(key)) {
        try {
            property->Get(L, 0);
        } catch (const std::exception& e) {
            return RaiseException(L, e);
        }
        return 1;
    }
    if (const EventBinding* event = cls->FindEvent(key)) {
        Vm::From(L).Classes().PushEventProxy(L, event);
        return 1;
    }
    if (Vm::From(L).Classes().PushNamespaceOrClass(L, cls->fullName + "." + std::string(key))) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Userdata payload: a borrowed pointer with nothing to destroy, so the event metatable needs no
// __gc.
struct EventProxy {
    const EventBinding* event;
};

int StaticNewIndex(lua_State* L) {
    const ClassInfo* cls = UpvalueClass(L);
    if (lua_type(L, 2) != LUA_TSTRING) {
        RaiseError(L, "cannot set a non-string key on " + cls->fullName);
    }
    const std::string_view key = StringKey(L, 2);
    if (const Property* property = cls->FindStaticProperty(key)) {
        if (!property->Writable()) {
            RaiseError(L, "cannot set read-only " + property->qualifiedName);
        }
        try {
            property->Set(L, 0, 3);
        } catch (const std::exception& e) {
            return RaiseException(L, e);
        }
        return 0;
    }
    if (const EventBinding* event = cls->FindEvent(key)) {
        // Cls.E = Cls.E + f: the listener was added by the '+'; assigning the event back is
        // all that is left.
        auto* proxy = static_cast<EventProxy*>(luaL_testudata(L, 3, kEventMetatable));
        // Only a proxy of this same event passes, so assigning one event to another raises an
        // error.
        if (proxy == nullptr || proxy->event != event) {
            RaiseError(L, "cannot assign to event " + event->qualifiedName + "; use " +
                              event->qualifiedName + ":Add(f) / :Remove(f)");
        }
        return 0;
    }
    RaiseError(L,
               "cannot set unknown static member '" + std::string(key) + "' of " + cls->fullName);
}

int ConstructorCall(lua_State* L) {
    const ClassInfo* cls = UpvalueClass(L);
    if (cls->constructor.overloads.empty()) {
        RaiseError(L, cls->fullName + " cannot be constructed from Lua");
    }
    // __call puts the called table first: Cls(1, 2) arrives as (Cls, 1, 2), and the constructor
    // must see (1, 2).
    lua_remove(L, 1);
    return cls->constructor.Dispatch(L);
}

int NamespaceIndex(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    std::string name(StringKey(L, lua_upvalueindex(1)));
    name += '.';
    name += StringKey(L, 2);
    if (!Vm::From(L).Classes().PushNamespaceOrClass(L, name)) {
        // A miss is not stored, so a name registered later can still be found.
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

const EventBinding* CheckEvent(lua_State* L, int index) {
    return static_cast<EventProxy*>(luaL_checkudata(L, index, kEventMetatable))->event;
}

// Adding returns the proxy, which lets E = E + f assign it back; removing returns the boolean that
// RemoveListener gave.
int EventChange(lua_State* L, int proxyIndex, int functionIndex, bool add) {
    const EventBinding* event = CheckEvent(L, proxyIndex);
    luaL_checktype(L, functionIndex, LUA_TFUNCTION);
    bool removed = false;
    try {
        if (add) {
            event->AddListener(L, functionIndex);
        } else {
            removed = event->RemoveListener(L, functionIndex);
        }
    } catch (const std::exception& e) {
        return RaiseException(L, e);
    }
    if (add) {
        lua_pushvalue(L, proxyIndex);
    } else {
        lua_pushboolean(L, removed ? 1 : 0);
    }
    return 1;
}

int EventAdd(lua_State* L) {
    return EventChange(L, 1, 2, true);
}
int EventRemove(lua_State* L) {
    return EventChange(L, 1, 2, false);
}
// E + f and f + E add f; E - f removes it; both give the event back for the assignment.
int EventPlus(lua_State* L) {
    // Lua calls __add when either operand has it: for f + E the proxy is argument 2 and the
    // function argument 1.
    const bool proxyFirst = luaL_testudata(L, 1, kEventMetatable) != nullptr;
    return EventChange(L, proxyFirst ? 1 : 2, proxyFirst ? 2 : 1, true);
}
int EventMinus(lua_State* L) {
    // The boolean it pushes stays below the proxy pushed next; returning 1 hands back only the top
    // value.
    EventChange(L, 1, 2, false);
    lua_pushvalue(L, 1);
    return 1;
}
int EventCount(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckEvent(L, 1)->ListenerCount()));
    return 1;
}
int EventToString(lua_State* L) {
    lua_pushfstring(L, "event %s", CheckEvent(L, 1)->qualifiedName.c_str());
    return 1;
}

// Expects the target table on top of the stack and leaves it there.
void SetField(lua_State* L, const char* name, lua_CFunction fn) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
}

}  // namespace

VmClasses::VmClasses(lua_State* L) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    // Weak values: an entry does not keep its value alive.
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    cacheRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    luaL_newmetatable(L, kEventMetatable);
    lua_createtable(L, 0, 3);
    SetField(L, "Add", &EventAdd);
    SetField(L, "Remove", &EventRemove);
    SetField(L, "Count", &EventCount);
    lua_setfield(L, -2, "__index");
    SetField(L, "__add", &EventPlus);
    SetField(L, "__sub", &EventMinus);
    SetField(L, "__tostring", &EventToString);
    lua_pop(L, 1);

    lua_pushcfunction(L, &IsNullFunction);
    lua_setglobal(L, "IsNull");
}

// Grows the list to reach the class: id 5 on an empty list resizes it to 6 entries of LUA_NOREF.
// Callers rely on this when they later write the entry at cls->id.
int VmClasses::Slot(std::vector<int>& slots, const ClassInfo* cls) {
    if (slots.size() <= cls->id) {
        slots.resize(cls->id + 1, LUA_NOREF);
    }
    return slots[cls->id];
}

// Leaves the metatable on top of the stack, built once per class and fetched by its slot
// afterwards.
void VmClasses::PushMetatable(lua_State* L, const ClassInfo* cls) {
    if (const int ref = Slot(metatables_, cls); ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return;
    }
    luaL_checkstack(L, 6, nullptr);
    lua_createtable(L, 0, 8);
    const int mt = lua_gettop(L);
    lua_pushstring(L, cls->fullName.c_str());
    lua_setfield(L, mt, "__name");

    lua_newtable(L);  // member cache
    // With instance properties __index must be a function, since a property is computed on access;
    // it takes the cache and the class as upvalues. With methods only, __index is the cache table
    // itself, and its metatable calls MethodIndex on a miss.
    if (cls->HasInstanceProperties()) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushcclosure(L, &InstanceIndex, 2);
    } else {
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushcclosure(L, &MethodIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
    lua_setfield(L, mt, "__index");

    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, &InstanceNewIndex, 1);
    lua_setfield(L, mt, "__newindex");

    // Lua schedules a finalizer only if __gc is present when the metatable is set on the object,
    // so it must be here before the table is handed out.
    if (!cls->isValue || cls->destroyValue != nullptr) {
        lua_pushcfunction(L, &Gc);
        lua_setfield(L, mt, "__gc");
    }
    if (!cls->isValue) {
        lua_pushcfunction(L, &ObjectEq);
        lua_setfield(L, mt, "__eq");
    }
    // Operators of the class win over those of its bases.
    for (const ClassInfo* c = cls; c != nullptr; c = c->Base()) {
        for (const auto& [op, set] : c->operators) {
            const char* name = MetamethodName(op);
            // The class's own operators overwrite what is there, the default __eq included; a base
            // only fills a name that is still empty.
            if (lua_getfield(L, mt, name) != LUA_TNIL && c != cls) {
                lua_pop(L, 1);
                continue;
            }
            lua_pop(L, 1);
            lua_pushlightuserdata(L, const_cast<MethodSet*>(&set));
            lua_pushcclosure(L,
                             op == Operator::Unm  ? &UnaryEntry
                             : op == Operator::Eq ? &EqEntry
                                                  : &OperatorEntry,
                             1);
            lua_setfield(L, mt, name);
        }
    }
    // luaL_ref pops this copy; the original stays as the result.
    lua_pushvalue(L, mt);
    metatables_[cls->id] = luaL_ref(L, LUA_REGISTRYINDEX);
}

void VmClasses::PushClassTable(lua_State* L, const ClassInfo* cls) {
    if (const int ref = Slot(classTables_, cls); ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return;
    }
    luaL_checkstack(L, 4, nullptr);
    lua_createtable(L, 0, static_cast<int>(cls->enumValues.size()));
    for (const auto& [name, value] : cls->enumValues) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name.c_str());
    }
    lua_createtable(L, 0, 4);
    lua_pushstring(L, cls->fullName.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, &StaticIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, &StaticNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, &ConstructorCall, 1);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    classTables_[cls->id] = luaL_ref(L, LUA_REGISTRYINDEX);
}

// A class hides a namespace of the same name. On false nothing is pushed, so callers must not pop.
bool VmClasses::PushNamespaceOrClass(lua_State* L, std::string_view fullName) {
    const ClassRegistry& registry = ClassRegistry::Global();
    if (const ClassInfo* cls = registry.Find(fullName)) {
        PushClassTable(L, cls);
        return true;
    }
    if (!registry.IsNamespace(fullName)) {
        return false;
    }
    if (auto it = namespaces_.find(fullName); it != namespaces_.end()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, it->second);
        return true;
    }
    luaL_checkstack(L, 4, nullptr);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushlstring(L, fullName.data(), fullName.size());
    lua_pushcclosure(L, &NamespaceIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    namespaces_.emplace(std::string(fullName), luaL_ref(L, LUA_REGISTRYINDEX));
    return true;
}

void VmClasses::PushEventProxy(lua_State* L, const EventBinding* event) {
    auto* proxy = static_cast<EventProxy*>(lua_newuserdatauv(L, sizeof(EventProxy), 0));
    proxy->event = event;
    luaL_setmetatable(L, kEventMetatable);
}

// Visits each built table, its metatable, a table found under __index, and that table's metatable;
// a class with methods only thus yields its metatable, the member table and the latter's
// metatable. The visitor gets an absolute index, must leave the stack as it found it, and must not
// cause new tables to be built, since the loops walk the live containers.
void VmClasses::ForEachInternalTable(lua_State* L,
                                     const std::function<void(lua_State*, int)>& visit) {
    luaL_checkstack(L, 4, nullptr);
    auto visitRef = [&](int ref) {
        if (ref == LUA_NOREF) {
            return;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        const int t = lua_gettop(L);
        visit(L, t);
        if (lua_getmetatable(L, t) != 0) {
            visit(L, lua_gettop(L));
            lua_pop(L, 1);
        }
        // A raw read, so a class table's own __index handler is not run.
        lua_pushliteral(L, "__index");
        if (lua_rawget(L, t) == LUA_TTABLE) {
            visit(L, lua_gettop(L));
            if (lua_getmetatable(L, -1) != 0) {
                visit(L, lua_gettop(L));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, t - 1);
    };
    for (int ref : metatables_) {
        visitRef(ref);
    }
    for (int ref : classTables_) {
        visitRef(ref);
    }
    for (const auto& [name, ref] : namespaces_) {
        visitRef(ref);
    }
    visitRef(cacheRef_);
    luaL_getmetatable(L, kEventMetatable);
    visit(L, lua_gettop(L));
    lua_pop(L, 1);
}

void VmClasses::InstallRoots(lua_State* L) {
    for (const std::string& root : ClassRegistry::Global().Roots()) {
        // An existing global of the same name is kept. lua_setglobal pops the new table, so the
        // final pop removes what lua_getglobal pushed in both cases.
        if (lua_getglobal(L, root.c_str()) == LUA_TNIL && PushNamespaceOrClass(L, root)) {
            lua_setglobal(L, root.c_str());
        }
        lua_pop(L, 1);
    }
}

}  // namespace Engine::Lua
