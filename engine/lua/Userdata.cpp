/*
 * Builds, seals and reads the userdata blocks that carry host objects and values. Objects get an
 * ObjectBox with an owner and are found again through a per-VM cache keyed by identity; values are
 * stored inline behind a bare header. A value is made in two steps, NewValueBox and then
 * FinishValueBox, with the construction in between. Reads go through the header's class, which
 * casts the stored pointer to the wanted type.
 */
#include "engine/lua/Userdata.h"

#include <random>
#include <vector>

#include "engine/lua/ClassRegistry.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/Objects.h"
#include "engine/lua/Vm.h"
#include "engine/lua/VmClasses.h"

namespace Engine::Lua {

namespace {
std::uintptr_t NewSealKey() {
    std::random_device device;
    const std::uint64_t key = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    // The forced low bit keeps the key odd. Header addresses are even, so a seal is odd too and
    // can't equal the 0 that marks an unfinished value box.
    return static_cast<std::uintptr_t>(key | 1u);
}

// Rounds the header size up to the value's alignment: a 32-byte header with alignment 64 gives (32
// + 63) / 64 * 64 = 64. Both halves of value creation must get the same offset, so both call this.
std::size_t ValueOffset(const ClassInfo* cls) {
    const std::size_t align = cls->valueAlign == 0 ? 1 : cls->valueAlign;
    return (sizeof(UserdataHeader) + align - 1) / align * align;
}

void Seal(UserdataHeader* h) {
    h->seal = reinterpret_cast<std::uintptr_t>(h) ^ kUserdataSealKey;
}
}  // namespace

const std::uintptr_t kUserdataSealKey = NewSealKey();

// Handles what the inline check can't settle: weak holds and class mismatches. Destruction is
// tested before the type, so a dead object of the wrong class reports Destroyed, and `out` is
// written only on Ok.
Access ObjectPointerSlow(UserdataHeader* h, const ClassInfo* want, void** out,
                         std::shared_ptr<void>* keep) {
    if (h->holding == Holding::Weak) {
        auto* box = static_cast<ObjectBox*>(h);
        if (keep != nullptr) {
            *keep = box->weak.lock();
            if (!*keep) {
                return Access::Destroyed;
            }
        } else if (box->weak.expired()) {
            return Access::Destroyed;
        }
        // The owner may still hold an object it has marked destroyed, so a successful lock isn't
        // enough.
        if (h->cls->MarkedDestroyed(h->ptr)) {
            return Access::Destroyed;
        }
    }
    if (want == nullptr) {
        return Access::Unrelated;
    }
    void* p = h->cls->CastTo(want, h->ptr);
    if (p == nullptr) {
        return Access::Unrelated;
    }
    *out = p;
    return Access::Ok;
}

bool IsNullObject(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        return true;
    }
    UserdataHeader* h = ToHeader(L, index);
    // Only weak holds can read as null; shared, borrowed and value userdata return false.
    if (h == nullptr || h->holding != Holding::Weak) {
        return false;
    }
    return static_cast<ObjectBox*>(h)->weak.expired() || h->cls->MarkedDestroyed(h->ptr);
}

const void* ObjectIdentity(UserdataHeader* h) {
    // A value box has no ObjectBox fields; the bytes after its header belong to the value.
    if (h->holding == Holding::Value) {
        return nullptr;
    }
    return static_cast<ObjectBox*>(h)->identity;
}

void PushObjectBox(lua_State* L, const ClassInfo* cls, void* ptr, const void* identity,
                   std::shared_ptr<void> owner, HoldRequest request) {
    Holding holding = Holding::Borrowed;
    // Without an owner there is nothing to share or watch, so the request is ignored and the hold
    // stays Borrowed.
    if (owner) {
        switch (request) {
            case HoldRequest::ClassPolicy:
                holding = cls->holding == Holding::Weak ? Holding::Weak : Holding::Shared;
                break;
            case HoldRequest::Strong:
                holding = Holding::Shared;
                break;
            case HoldRequest::Weak:
                holding = Holding::Weak;
                break;
            case HoldRequest::Borrowed:
                holding = Holding::Borrowed;
                break;
        }
    }
    VmClasses& classes = Vm::From(L).Classes();
    luaL_checkstack(L, 4, nullptr);
    classes.PushObjectCache(L);
    const int cache = lua_gettop(L);
    if (lua_rawgetp(L, cache, identity) == LUA_TUSERDATA) {
        UserdataHeader* h = ToHeader(L, -1);
        // A userdata cached for the same address under another class isn't reused; the new box
        // below takes over its cache entry. The same happens when a weak hold has expired.
        if (h != nullptr && h->cls == cls && h->holding != Holding::Value) {
            auto* box = static_cast<ObjectBox*>(h);
            const bool alive = h->holding != Holding::Weak || !box->weak.expired();
            // Holds only grow, from Borrowed to Weak to Shared: a weaker request leaves the cached
            // userdata unchanged.
            if (alive) {
                // One object, one userdata: a stronger hold upgrades the cached one.
                if (holding == Holding::Shared && h->holding != Holding::Shared) {
                    box->strong = owner;
                    box->weak.reset();
                    h->holding = Holding::Shared;
                } else if (holding == Holding::Weak && h->holding == Holding::Borrowed) {
                    box->weak = owner;
                    h->holding = Holding::Weak;
                }
                lua_remove(L, cache);
                return;
            }
        }
    }
    lua_pop(L, 1);
    void* memory = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
    auto* box = new (memory) ObjectBox{};
    box->cls = cls;
    box->ptr = ptr;
    box->holding = holding;
    box->identity = identity;
    if (holding == Holding::Shared) {
        box->strong = std::move(owner);
    } else if (holding == Holding::Weak) {
        box->weak = owner;
    }
    // The seal and metatable come last, once every field is set.
    Seal(box);
    classes.PushMetatable(L, cls);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, identity);
    lua_remove(L, cache);
}

// Until FinishValueBox runs, the block has no valid seal and no metatable, so if the value's
// constructor throws, ToHeader rejects the leftover.
void* NewValueBox(lua_State* L, const ClassInfo* cls) {
    const std::size_t offset = ValueOffset(cls);
    auto* memory = static_cast<unsigned char*>(lua_newuserdatauv(L, offset + cls->valueSize, 0));
    auto* h = reinterpret_cast<UserdataHeader*>(memory);
    h->seal = 0;  // not ours until the value is constructed
    return memory + offset;
}

// Expects the userdata from NewValueBox on top of the stack. The new header stays below the
// value's offset and doesn't disturb the value.
void FinishValueBox(lua_State* L, const ClassInfo* cls) {
    auto* memory = static_cast<unsigned char*>(lua_touserdata(L, -1));
    auto* h = new (memory) UserdataHeader{};
    h->cls = cls;
    h->ptr = memory + ValueOffset(cls);
    h->holding = Holding::Value;
    Seal(h);
    Vm::From(L).Classes().PushMetatable(L, cls);
    lua_setmetatable(L, -2);
}

// Falls back to `declared` with `ptr` untouched when the dynamic type isn't registered, doesn't
// lead to `declared` through its bases, or lacks a downcast on the way.
const ClassInfo* MostDerived(const ClassInfo* declared, const std::type_info& dynamic, void*& ptr) {
    const ClassInfo* actual = ClassRegistry::Global().FindByType(dynamic);
    if (actual == nullptr) {
        return declared;
    }
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = actual; c != declared; c = c->Base()) {
        if (c == nullptr || c->downcast == nullptr) {
            return declared;
        }
        chain.push_back(c);
    }
    // The chain was collected from the most derived class upward, but the pointer must move down
    // one level at a time. With C over B over A and A declared, the chain is C, B, and the casts
    // run A to B, then B to C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ptr = (*it)->downcast(ptr);
    }
    return actual;
}

namespace Detail {

void ThrowNotExposed(const std::type_info& type) {
    throw std::logic_error(std::string("C++ type ") + type.name() + " is not exposed to Lua");
}

std::string ClassTypeName(const ClassInfo* info, const char* fallback) {
    return info != nullptr ? info->fullName : fallback;
}

std::shared_ptr<void> OwnerOf(UserdataHeader* h) {
    if (h == nullptr || h->holding == Holding::Value) {
        return nullptr;
    }
    auto* box = static_cast<ObjectBox*>(h);
    // Borrowed boxes have an empty `strong`, so they yield no owner, as does an expired weak hold.
    return h->holding == Holding::Weak ? box->weak.lock() : box->strong;
}

}  // namespace Detail

}  // namespace Engine::Lua
