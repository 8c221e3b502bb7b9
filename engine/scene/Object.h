#pragma once
// Base of everything the scene owns (scene objects and components): an instance id, a name and
// the destroyed mark that weak handles test.

#include <memory>
#include <string>

namespace Engine {

class SceneObject;

class Object : public std::enable_shared_from_this<Object> {
  public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Unique for the life of the process state (restarts after a state reset).
    int GetInstanceID() const { return instanceId_; }
    // A component's name is its object's name.
    virtual const std::string& name() const = 0;
    // True once the object was destroyed, even while something still holds its memory.
    bool IsDestroyed() const { return destroyed_; }

    // Destruction at the end of the current frame (children and components go with an object).
    // None is ignored.
    static void Destroy(Object* object);
    // Destruction now: OnDisable and OnDestroy run before this returns.
    static void DestroyImmediate(Object* object);
    // Keeps the object's whole hierarchy (its root) across scene loads.
    static void DontDestroyOnLoad(Object* object);

  protected:
    Object();

  private:
    friend class World;
    friend class SceneObject;
    int instanceId_;
    bool destroyed_ = false;
};

}  // namespace Engine
