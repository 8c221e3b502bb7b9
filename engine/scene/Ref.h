#pragma once
// Ref<T>: the weak handle that everything outside the scene holds. It compares equal to nullptr
// once its object is destroyed (marked destroyed or released), the way scripts expect.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "engine/scene/Object.h"

namespace Engine {

class MissingReferenceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(std::weak_ptr<T> weak) : weak_(std::move(weak)), raw_(weak_.lock().get()) {}
    Ref(const std::shared_ptr<T>& strong) : weak_(strong), raw_(strong.get()) {}
    // From an object the scene owns; an object not (yet) owned gives an empty handle.
    Ref(T* object) {
        if (object) {
            if (auto base = static_cast<const Object*>(object)->weak_from_this().lock()) {
                raw_ = object;
                weak_ = std::shared_ptr<T>(base, object);
            }
        }
    }
    Ref(T& object) : Ref(&object) {}
    template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>) Ref(const Ref<U>& other)
        : weak_(other.weak()), raw_(other.Get()) {}

    // The object, or none when it was destroyed. Main thread only: the scene releases objects
    // only there, so the pointer stays valid until control returns to the scene.
    T* Get() const {
        if (!raw_ || weak_.expired())
            return nullptr;
        return static_cast<const Object*>(raw_)->IsDestroyed() ? nullptr : raw_;
    }
    std::shared_ptr<T> Lock() const { return Get() ? weak_.lock() : nullptr; }
    const std::weak_ptr<T>& weak() const { return weak_; }
    operator std::weak_ptr<T>() const { return weak_; }

    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return &Value(); }
    T& operator*() const { return Value(); }
    T& Value() const {
        T* object = Get();
        if (!object)
            throw MissingReferenceError("the object of this reference was destroyed");
        return *object;
    }

    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

  private:
    std::weak_ptr<T> weak_;
    T* raw_ = nullptr;
};

}  // namespace Engine
