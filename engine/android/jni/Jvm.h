#pragma once
// The process's Java VM. On Android the runtime owns it and hands it over (Adopt, from the
// library's JNI_OnLoad); on the desktop Start creates one through the JNI invocation API. A
// process has one JVM for its whole life: it is never destroyed, so it outlives every state
// reset and every Java reference the host holds.

#include <jni.h>

#include <string>

namespace Engine::Android {

class Jvm {
  public:
    // Starts the JVM with `classPath` (entries separated by ':'). A later call returns the
    // running JVM when the class path is the same and throws std::logic_error otherwise; a
    // start that fails throws std::runtime_error.
    static JavaVM* Start(const std::string& classPath);
    // Uses a JVM that someone else created.
    static void Adopt(JavaVM* vm);
    // None before Start or Adopt.
    static JavaVM* Get();
    // The calling thread's environment; attaches the thread (as a daemon) when needed. Throws
    // JavaError without a JVM.
    static JNIEnv* Env();
};

}  // namespace Engine::Android
