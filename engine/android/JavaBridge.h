#pragma once
// The host's side of Java: calls on Java classes and objects, and the reverse path by which
// Java sends (scene object name, method name, one string) to the scene. One interface, one
// backend per platform: JNI (Android, and a real JVM on the desktop) and a desktop substitute.
//
// The engine's player class (kPlayerClass) holds the current activity in its static field
// kCurrentActivityField and a native method through which Java sends messages to the scene.
// Messages are always delivered on the main thread, at the next main-thread dispatcher drain,
// whatever thread Java sent them from.

#include <memory>
#include <string>
#include <vector>

#include "engine/android/JavaError.h"
#include "engine/android/JavaRef.h"

namespace Engine::Android {

// Binary name of the engine's player class, and its static field with the current activity.
inline constexpr const char* kPlayerClass = "com.nexil.engine.NexilPlayer";
inline constexpr const char* kCurrentActivityField = "currentActivity";

class JavaBridge {
  public:
    JavaBridge() = default;
    JavaBridge(const JavaBridge&) = delete;
    JavaBridge& operator=(const JavaBridge&) = delete;
    virtual ~JavaBridge() = default;

    // A class by binary name ("com.nexil.engine.NexilPlayer"); none when no such class exists.
    // Other lookup failures throw JavaError.
    virtual std::unique_ptr<JavaRef> FindClass(const std::string& name) = 0;
    // A static object field of a class; none when it holds null. Throws JavaError (no such
    // field, ...).
    virtual std::unique_ptr<JavaRef> GetStaticObjectField(const JavaRef& javaClass,
                                                          const std::string& field) = 0;
    // Calls a void method whose parameters are args.size() strings. A missing method or an
    // exception thrown by the method throws JavaError with the Java exception's text.
    virtual void CallVoidMethod(const JavaRef& object, const std::string& method,
                                const std::vector<std::string>& args) = 0;
    virtual void CallStaticVoidMethod(const JavaRef& javaClass, const std::string& method,
                                      const std::vector<std::string>& args) = 0;

    // The backend in use; none until one is installed (then no Java class is found).
    static JavaBridge* Current();
    static std::shared_ptr<JavaBridge> CurrentShared();
    static void SetCurrent(std::shared_ptr<JavaBridge> bridge);

    // The reverse path: queues SceneObject::SendMessageTo(objectName, method, message) for the
    // main thread. Any thread.
    static void PostToScene(std::string objectName, std::string method, std::string message);

    // Uninstalls the backend (engine state reset).
    static void Reset();
};

}  // namespace Engine::Android
