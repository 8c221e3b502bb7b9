#pragma once
// Descriptors of the classes exposed to Lua: what the builder records once per process and
// what every VM installs on demand.

#include <lua.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace Engine::Lua {

class ClassInfo;

// How a userdata holds its host object.
enum class Holding : std::uint8_t {
    Value,     // a copy lives inside the userdata (vectors, colours, ...)
    Shared,    // the userdata shares ownership (std::shared_ptr)
    Weak,      // the userdata observes (std::weak_ptr); the host owner decides the lifetime
    Borrowed,  // plain pointer to an object that outlives the VM (statics, singletons)
};

// Annotation text of a parameter or result type, computed when annotations are written (class
// names are known only once every class is registered).
using TypeNameFn = std::string (*)();

struct ParamDoc {
    std::string name;
    TypeNameFn type = nullptr;
};

class MethodSet;

// One callable signature of an operation.
class Overload {
  public:
    static constexpr int kMismatch = -1;

    virtual ~Overload() = default;
    // Calls when the Lua arguments fit this signature and returns the number of results;
    // returns kMismatch without calling otherwise.
    virtual int TryCall(lua_State* L) const = 0;

    int arity = 0;                  // Lua arguments taken (self included); -1 for any
    lua_CFunction entry = nullptr;  // direct entry used when the overload is alone
    const MethodSet* set = nullptr;
    bool hasSelf = false;  // first parameter is the object (methods, extensions)
    TypeNameFn selfType = nullptr;
    // Lua type of an exact match for each of the first kTypedArgs arguments (kAnyType: any);
    // resolution tries the overloads that match exactly first.
    static constexpr int kTypedArgs = 8;
    static constexpr std::int8_t kAnyType = -2;
    std::array<std::int8_t, kTypedArgs> luaTypes{};
    int typedArgs = 0;
    void AddLuaType(int type) {
        if (typedArgs < kTypedArgs) {
            luaTypes[static_cast<std::size_t>(typedArgs++)] = static_cast<std::int8_t>(type);
        }
    }
    // `types`: lua_type of the first `known` arguments.
    bool MatchesExactly(const int* types, int known) const {
        const int count = typedArgs < known ? typedArgs : known;
        for (int i = 0; i < count; ++i) {
            const int want = luaTypes[static_cast<std::size_t>(i)];
            if (want != kAnyType && types[i] != want) {
                return false;
            }
        }
        return true;
    }
    std::vector<ParamDoc> params;
    std::vector<TypeNameFn> results;
};

// All overloads of one operation name.
class MethodSet {
  public:
    std::string qualifiedName;  // "Nexil.TcpClient.Send"
    std::vector<std::unique_ptr<Overload>> overloads;

    void Add(std::unique_ptr<Overload> overload);
    // Calls the first overload that fits the whole stack; kMismatch when none does. Host
    // exceptions become Lua errors.
    int TryDispatch(lua_State* L) const;
    // TryDispatch, raising the mismatch error when nothing fits.
    int Dispatch(lua_State* L) const;
    // Pushes a C closure calling this set (upvalue: the overload or the set).
    void PushClosure(lua_State* L) const;
    // Raises "invalid arguments to <qualifiedName>!".
    [[noreturn]] void RaiseMismatch(lua_State* L) const;
};

// A property or field. `self` is the object's stack index, 0 for class-wide members.
class Property {
  public:
    virtual ~Property() = default;
    virtual void Get(lua_State* L, int self) const = 0;  // pushes one value
    virtual void Set(lua_State* L, int self, int value) const = 0;
    bool Writable() const { return writable; }

    std::string qualifiedName;
    TypeNameFn type = nullptr;
    bool writable = false;
};

// A class-wide multicast event that scripts can add listeners to and remove them from.
class EventBinding {
  public:
    virtual ~EventBinding() = default;
    virtual void AddListener(lua_State* L, int function) const = 0;
    virtual bool RemoveListener(lua_State* L, int function) const = 0;
    virtual std::size_t ListenerCount() const = 0;

    std::string qualifiedName;
    std::vector<TypeNameFn> args;
};

enum class Operator { Add, Sub, Mul, Div, Unm, Eq, Lt, Le, ToString };

class ClassInfo {
  public:
    ClassInfo(std::string fullName, std::type_index type, std::uint32_t id);

    const ClassInfo* Base() const { return baseSlot != nullptr ? *baseSlot : nullptr; }
    bool DerivesFrom(const ClassInfo* other) const;
    // `p` (an object of this class) seen as `target`; null when `target` is not this class
    // or one of its bases.
    void* CastTo(const ClassInfo* target, void* p) const;

    // Lookups along the base chain (and, for instances, extension operations).
    const MethodSet* FindMethod(std::string_view name) const;
    const Property* FindProperty(std::string_view name) const;
    const MethodSet* FindStatic(std::string_view name) const;
    const Property* FindStaticProperty(std::string_view name) const;
    const EventBinding* FindEvent(std::string_view name) const;
    bool HasInstanceProperties() const;

    std::string fullName;
    std::string name;  // last segment of the full name
    std::type_index type;
    std::uint32_t id;
    // The class's slot (ClassTag<T>::info), which extension targets are keyed by.
    const ClassInfo* const* selfSlot = nullptr;

    Holding holding = Holding::Shared;  // how objects handed over by shared_ptr are held
    // Weakly held objects also count as destroyed when this says so (an object the host
    // marked destroyed before releasing it); declared on a class, applies to its subclasses.
    using DestroyedCheck = bool (*)(const void* object, void (*predicate)());
    DestroyedCheck destroyedCheck = nullptr;
    void (*destroyedPredicate)() = nullptr;
    // True when `object` (of this class) is marked destroyed by a class on its base chain.
    bool MarkedDestroyed(void* object) const;
    bool isValue = false;
    bool isEnum = false;

    const ClassInfo* const* baseSlot = nullptr;
    void* (*upcast)(void*) = nullptr;    // this class -> direct base
    void* (*downcast)(void*) = nullptr;  // direct base -> this class (object known to be one)

    // Value classes: the copy kept in the userdata.
    std::size_t valueSize = 0;
    std::size_t valueAlign = 0;
    void (*destroyValue)(void*) = nullptr;

    std::map<std::string, MethodSet, std::less<>> methods;
    std::map<std::string, MethodSet, std::less<>> statics;
    std::map<std::string, std::unique_ptr<Property>, std::less<>> properties;
    std::map<std::string, std::unique_ptr<Property>, std::less<>> staticProperties;
    std::map<std::string, std::unique_ptr<EventBinding>, std::less<>> events;
    std::map<Operator, MethodSet> operators;
    std::vector<std::pair<std::string, lua_Integer>> enumValues;
    MethodSet constructor;
    // Names of statics that are also methods of another class, for the annotations.
    std::vector<std::string> extensionNames;
};

// Per C++ type: the class it is exposed as (null while not registered).
template <class T>
struct ClassTag {
    static inline const ClassInfo* info = nullptr;
};

}  // namespace Engine::Lua
