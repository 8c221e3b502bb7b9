#pragma once
// The single-instance component base: a component class T that the game needs exactly once
// derives from SceneSingleton<T> and is reached through T::Instance().
//
//   class LuaHttp : public SceneSingleton<LuaHttp> { void Init() override; ... };
//   LuaHttp::Instance().StartRoutine(...);
//
// Instance() is the recorded live instance; else the first active T in the scene; else a new
// scene object named after T (namespace dropped), kept across scene loads, with a new T. A T
// created while another one is alive logs "singleton already added!! pls check: <name>" and
// stays inert (neither kept across loads nor initialised). The instance is held weakly: once
// its object is destroyed there is none, and the next Instance() makes a new one.

#include <string>

#include "engine/core/Log.h"
#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"

namespace Nexil {

template <class T>
class SceneSingleton : public Engine::Component {
  public:
    static T& Instance() {
        if (T* live = s_instance.Get()) {
            return *live;
        }
        if (T* found = Engine::SceneObject::FindObjectOfType<T>()) {
            s_instance = Engine::Ref<T>(found);
            return *found;
        }
        Engine::SceneObject& owner = Engine::SceneObject::Create(TypeName());
        T& created = owner.AddComponent<T>();  // Awake records it and runs Init
        s_instance = Engine::Ref<T>(created);
        Engine::Object::DontDestroyOnLoad(&owner);
        return created;
    }

    // Whether an instance is recorded and alive (never creates one).
    static bool HasInstance() { return s_instance.Get() != nullptr; }

    // Dispose(), forget the instance, and destroy its scene object when asked to.
    static void DestroyInstance(bool removeOwnerGo) {
        T* live = s_instance.Get();
        if (live == nullptr) {
            s_instance = nullptr;
            return;
        }
        live->Dispose();
        s_instance = nullptr;
        if (removeOwnerGo) {
            Engine::Object::Destroy(&live->sceneObject());
        }
    }

    // Runs once, when this component is accepted as the instance.
    virtual void Init() {}
    virtual void Dispose() {}

    void Awake() override {
        if (s_instance.Get() == nullptr) {
            s_instance = Engine::Ref<T>(static_cast<T*>(this));
        } else if (Engine::SceneObject::FindObjectsOfType<T>().size() > 1) {
            Engine::Log::Error("singleton already added!! pls check: " + name());
            return;
        }
        Engine::Object::DontDestroyOnLoad(&sceneObject());
        Init();
    }

    void OnDestroy() override {
        if (s_instance.Get() == this || s_instance.Get() == nullptr) {
            s_instance = nullptr;
        }
    }

  private:
    static std::string TypeName() {
        std::string name = Engine::ComponentRegistry::TypeOf<T>().name();
        const auto cut = name.find_last_of(":.");
        return cut == std::string::npos ? name : name.substr(cut + 1);
    }

    static inline Engine::Ref<T> s_instance;
};

}  // namespace Nexil
