/*
 * Picks the overload for a call from Lua and looks up members along the chain of base classes.
 * Lookups start at the class itself, so a member of a derived class hides one of the same name in
 * its base. Closures pushed to Lua hold bare pointers to the overloads and sets, so these must
 * stay alive and at the same address as long as a VM can call them.
 */
#include "engine/lua/ClassInfo.h"

#include <algorithm>

#include "engine/lua/ClassRegistry.h"
#include "engine/lua/ErrorText.h"

namespace Engine::Lua {

namespace {

int OverloadedEntry(lua_State* L) {
    // PushClosure stores the set as the first upvalue.
    const auto* set = static_cast<const MethodSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    return set->Dispatch(L);
}

// Gives a pointer to the stored value, or null when the name is missing, so callers can test and
// use it in one step.
template <class Map>
auto FindIn(const Map& map, std::string_view name) -> decltype(&map.begin()->second) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

void MethodSet::Add(std::unique_ptr<Overload> overload) {
    // The back pointer fixes the set in place: it must not move once it has overloads.
    overload->set = this;
    overloads.push_back(std::move(overload));
}

// A single overload is bound to its own entry and skips dispatch, with the overload rather than
// the set as upvalue. The choice is made when the closure is pushed, so an overload added later is
// not seen by closures that already exist.
void MethodSet::PushClosure(lua_State* L) const {
    if (overloads.size() == 1) {
        lua_pushlightuserdata(L, const_cast<Overload*>(overloads.front().get()));
        lua_pushcclosure(L, overloads.front()->entry, 1);
    } else {
        lua_pushlightuserdata(L, const_cast<MethodSet*>(this));
        lua_pushcclosure(L, &OverloadedEntry, 1);
    }
}

// Returns the number of results, or kMismatch without raising, so a caller can still try something
// else. Say f(number) is added before f(string) and called with "5": the first pass skips the
// number overload and calls the string one, where plain registration order would have converted
// the text.
int MethodSet::TryDispatch(lua_State* L) const {
    const int argc = lua_gettop(L);
    try {
        // First the overloads whose parameter kinds match the argument types, then those
        // that need a conversion (a numeric string for a number).
        int types[Overload::kTypedArgs];
        // Only the first kTypedArgs types are compared; TryCall deals with the arguments beyond
        // them.
        const int known = std::min(argc, Overload::kTypedArgs);
        for (int i = 0; i < known; ++i) {
            types[i] = lua_type(L, i + 1);
        }
        // One bit for each overload already called in the first pass, so the second does not
        // repeat it. The mask has room for 64; an overload at index 64 or above may be tried
        // twice.
        std::uint64_t tried = 0;
        for (std::size_t i = 0; i < overloads.size(); ++i) {
            const Overload& overload = *overloads[i];
            // A negative arity accepts any number of arguments; otherwise the count must be equal.
            if ((overload.arity >= 0 && overload.arity != argc) ||
                !overload.MatchesExactly(types, known)) {
                continue;
            }
            tried |= i < 64 ? std::uint64_t{1} << i : 0;
            const int results = overload.TryCall(L);
            if (results != Overload::kMismatch) {
                return results;
            }
        }
        for (std::size_t i = 0; i < overloads.size(); ++i) {
            const Overload& overload = *overloads[i];
            if ((overload.arity >= 0 && overload.arity != argc) ||
                (i < 64 && (tried & (std::uint64_t{1} << i)) != 0)) {
                continue;
            }
            const int results = overload.TryCall(L);
            if (results != Overload::kMismatch) {
                return results;
            }
        }
    } catch (const std::exception& e) {
        // The exception must not leave through Lua's own frames, so it is turned over here.
        return RaiseException(L, e);
    }
    return Overload::kMismatch;
}

int MethodSet::Dispatch(lua_State* L) const {
    const int results = TryDispatch(L);
    if (results == Overload::kMismatch) {
        RaiseMismatch(L);
    }
    return results;
}

void MethodSet::RaiseMismatch(lua_State* L) const {
    RaiseError(L, "invalid arguments to " + qualifiedName + "!");
}

ClassInfo::ClassInfo(std::string fullName_, std::type_index type_, std::uint32_t id_)
    : fullName(std::move(fullName_)), type(type_), id(id_) {
    // "Game.Unit" gives the name "Unit" and the constructor "Game.Unit.new"; without a dot the
    // whole name is kept.
    const auto dot = fullName.rfind('.');
    name = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
    constructor.qualifiedName = fullName + ".new";
}

// A class counts as deriving from itself.
bool ClassInfo::DerivesFrom(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (c == other) {
            return true;
        }
    }
    return false;
}

// `p` must point to an object of exactly this class. Each upcast knows only its direct base and
// may change the address, so the pointer is adjusted step by step. The result is null when
// `target` is not among the bases.
void* ClassInfo::CastTo(const ClassInfo* target, void* p) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (c == target) {
            return p;
        }
        if (c->upcast == nullptr) {
            return nullptr;
        }
        p = c->upcast(p);
    }
    return nullptr;
}

// At each level a class's own method wins over an extension, and both win over anything in the
// base.
const MethodSet* ClassInfo::FindMethod(std::string_view key) const {
    const ClassRegistry& registry = ClassRegistry::Global();
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (const MethodSet* m = FindIn(c->methods, key)) {
            return m;
        }
        if (const MethodSet* m = registry.FindExtension(c, key)) {
            return m;
        }
    }
    return nullptr;
}

const Property* ClassInfo::FindProperty(std::string_view key) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (auto* p = FindIn(c->properties, key)) {
            return p->get();
        }
    }
    return nullptr;
}

// Extensions are found here too, under the class that declared them, because they are stored among
// its statics.
const MethodSet* ClassInfo::FindStatic(std::string_view key) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (const MethodSet* m = FindIn(c->statics, key)) {
            return m;
        }
    }
    return nullptr;
}

const Property* ClassInfo::FindStaticProperty(std::string_view key) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (auto* p = FindIn(c->staticProperties, key)) {
            return p->get();
        }
    }
    return nullptr;
}

const EventBinding* ClassInfo::FindEvent(std::string_view key) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (auto* e = FindIn(c->events, key)) {
            return e->get();
        }
    }
    return nullptr;
}

// The nearest class with a check decides alone; even a "false" from it ends the search. The
// pointer moves up together with the class, since each check casts it to its own type.
bool ClassInfo::MarkedDestroyed(void* object) const {
    for (const ClassInfo* c = this; c != nullptr && object != nullptr; c = c->Base()) {
        if (c->destroyedCheck != nullptr) {
            return c->destroyedCheck(object, c->destroyedPredicate);
        }
        if (c->upcast == nullptr) {
            break;
        }
        object = c->upcast(object);
    }
    return false;
}

// Counts inherited properties as well, but not static ones.
bool ClassInfo::HasInstanceProperties() const {
    for (const ClassInfo* c = this; c != nullptr; c = c->Base()) {
        if (!c->properties.empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace Engine::Lua
