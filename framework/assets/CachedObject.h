#pragma once
// One engine object of any type as the asset cache keeps it: content assets (textures,
// sprites, templates, texts) are kept alive by the cache; scene objects are only observed,
// because the scene owns them, and count as gone once destroyed.

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "engine/scene/Object.h"

namespace Nexil {

class CachedObject {
  public:
    CachedObject() = default;

    template <class T>
    static CachedObject Of(const std::shared_ptr<T>& object) {
        using U = std::remove_cv_t<T>;
        CachedObject c;
        if (!object)
            return c;
        c.type_ = typeid(U);
        c.ptr_ = const_cast<U*>(object.get());
        c.identity_ = c.ptr_;
        if constexpr (std::is_base_of_v<Engine::Object, U>) {
            c.weak_ = std::const_pointer_cast<U>(object);
            c.weakHeld_ = true;
            c.object_ = object.get();
            c.identity_ = dynamic_cast<const void*>(object.get());
        } else {
            c.strong_ = std::const_pointer_cast<U>(object);
        }
        return c;
    }
    // A scene object or component the scene owns (none when it is not owned by one).
    template <class T>
    requires std::is_base_of_v<Engine::Object, T>
    static CachedObject Of(T* object) {
        if (object == nullptr)
            return {};
        auto base = static_cast<const Engine::Object*>(object)->weak_from_this().lock();
        if (!base)
            return {};
        return Of(std::shared_ptr<T>(std::const_pointer_cast<Engine::Object>(base), object));
    }

    // Parts of an object that another layer (the Lua binding) already holds. `weak`: observed
    // through `owner`; otherwise kept alive by it (null: an object that outlives the cache).
    static CachedObject FromParts(std::type_index type, void* ptr, const void* identity,
                                  std::shared_ptr<void> owner, bool weak,
                                  std::function<bool(const void*)> markedDestroyed) {
        CachedObject c;
        if (ptr == nullptr)
            return c;
        c.type_ = type;
        c.ptr_ = ptr;
        c.identity_ = identity;
        c.weakHeld_ = weak;
        if (weak)
            c.weak_ = owner;
        else
            c.strong_ = std::move(owner);
        c.markedDestroyed_ = std::move(markedDestroyed);
        return c;
    }

    bool Empty() const { return ptr_ == nullptr; }
    // Set, and not destroyed (an engine object that was destroyed compares equal to null).
    bool IsAlive() const {
        if (ptr_ == nullptr || (weakHeld_ && weak_.expired()))
            return false;
        if (object_ != nullptr && object_->IsDestroyed())
            return false;
        return !(markedDestroyed_ && markedDestroyed_(ptr_));
    }
    std::type_index Type() const { return type_; }
    void* Pointer() const { return ptr_; }
    const void* Identity() const { return identity_; }
    bool WeaklyHeld() const { return weakHeld_; }
    // The owner to hand on (locked for weakly held objects); null for unowned objects.
    std::shared_ptr<void> Owner() const { return weakHeld_ ? weak_.lock() : strong_; }

    // The object when it is alive and a T; null otherwise.
    template <class T>
    std::shared_ptr<T> As() const {
        if (!IsAlive())
            return nullptr;
        T* p = nullptr;
        if (type_ == typeid(T)) {
            p = static_cast<T*>(ptr_);
        } else if constexpr (std::is_base_of_v<Engine::Object, T>) {
            if (object_ != nullptr)
                p = const_cast<T*>(dynamic_cast<const T*>(object_));
        }
        if (p == nullptr)
            return nullptr;
        return std::shared_ptr<T>(Owner(), p);
    }

  private:
    std::type_index type_ = typeid(void);
    void* ptr_ = nullptr;
    const void* identity_ = nullptr;
    std::shared_ptr<void> strong_;
    std::weak_ptr<void> weak_;
    bool weakHeld_ = false;
    const Engine::Object* object_ = nullptr;
    std::function<bool(const void*)> markedDestroyed_;
};

}  // namespace Nexil
