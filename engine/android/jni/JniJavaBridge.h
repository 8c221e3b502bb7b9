#pragma once
// The JNI backend of the Java bridge: the same code on Android and over a desktop JVM.
// Creating it registers the player class's native sendMessage, so the player class must be on
// the class path (or loaded by the application) and the JVM must exist (Jvm::Start or Adopt).

#include <memory>
#include <string>
#include <vector>

#include "engine/android/JavaBridge.h"

namespace Engine::Android {

class JniJavaBridge final : public JavaBridge {
  public:
    // Throws JavaError when there is no JVM or the player class cannot be found or bound.
    JniJavaBridge();

    std::unique_ptr<JavaRef> FindClass(const std::string& name) override;
    std::unique_ptr<JavaRef> GetStaticObjectField(const JavaRef& javaClass,
                                                  const std::string& field) override;
    void CallVoidMethod(const JavaRef& object, const std::string& method,
                        const std::vector<std::string>& args) override;
    void CallStaticVoidMethod(const JavaRef& javaClass, const std::string& method,
                              const std::vector<std::string>& args) override;
};

}  // namespace Engine::Android
