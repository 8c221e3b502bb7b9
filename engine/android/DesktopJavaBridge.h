#pragma once
// The desktop substitute of the Java side: the engine's player class exists and its current
// activity is a C++ object (DesktopActivity), or none until one is set. No other class exists.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/android/DesktopActivity.h"
#include "engine/android/JavaBridge.h"

namespace Engine::Android {

class DesktopJavaBridge final : public JavaBridge {
  public:
    // None: the player class has no activity yet.
    void SetCurrentActivity(std::shared_ptr<DesktopActivity> activity);

    std::unique_ptr<JavaRef> FindClass(const std::string& name) override;
    std::unique_ptr<JavaRef> GetStaticObjectField(const JavaRef& javaClass,
                                                  const std::string& field) override;
    void CallVoidMethod(const JavaRef& object, const std::string& method,
                        const std::vector<std::string>& args) override;
    void CallStaticVoidMethod(const JavaRef& javaClass, const std::string& method,
                              const std::vector<std::string>& args) override;

  private:
    std::mutex mutex_;
    std::shared_ptr<DesktopActivity> activity_;
};

}  // namespace Engine::Android
