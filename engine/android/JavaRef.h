#pragma once
// A handle of a Java object or class held by the host. Destroying it releases the Java side's
// reference (a JNI global reference, or the desktop substitute's object).

namespace Engine::Android {

class JavaRef {
  public:
    JavaRef() = default;
    JavaRef(const JavaRef&) = delete;
    JavaRef& operator=(const JavaRef&) = delete;
    virtual ~JavaRef() = default;
};

}  // namespace Engine::Android
