#pragma once
// A real JVM for tests: started once per test process with the build's class path, with the
// JNI backend installed as the current Java bridge. Without a JDK at configure time the tests
// that need it skip with NEXIL_SKIP_WITHOUT_JVM().

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/android/JavaBridge.h"

#ifdef NEXIL_JAVA_CLASSPATH
#include <jni.h>

#include "engine/android/jni/JniJavaBridge.h"
#include "engine/android/jni/JniStrings.h"
#include "engine/android/jni/Jvm.h"
#define NEXIL_SKIP_WITHOUT_JVM() (void)0
#else
#define NEXIL_SKIP_WITHOUT_JVM()                                                      \
    GTEST_SKIP()                                                                      \
        << "no JDK was found when the build was configured: the JNI backend and its " \
           "Java classes were not built (install openjdk-17-jdk-headless and reconfigure)"
#endif

namespace Nexil::Testing {

#ifdef NEXIL_JAVA_CLASSPATH

// Starts the JVM (first call) and installs a fresh JNI backend as the current bridge.
inline std::shared_ptr<Engine::Android::JniJavaBridge> InstallJvmBridge() {
    Engine::Android::Jvm::Start(NEXIL_JAVA_CLASSPATH);
    auto bridge = std::make_shared<Engine::Android::JniJavaBridge>();
    Engine::Android::JavaBridge::SetCurrent(bridge);
    return bridge;
}

// Calls a static void Java method taking strings; a Java exception fails the test.
inline void CallStatic(const char* className, const char* method,
                       const std::vector<std::string>& args = {}) {
    JNIEnv* env = Engine::Android::Jvm::Env();
    jclass cls = env->FindClass(className);
    ASSERT_NE(cls, nullptr) << Engine::Android::Jni::TakeException(env);
    std::string sig = "(";
    std::vector<jvalue> values(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        sig += "Ljava/lang/String;";
        values[i].l = Engine::Android::Jni::NewString(env, args[i]);
    }
    sig += ")V";
    jmethodID id = env->GetStaticMethodID(cls, method, sig.c_str());
    ASSERT_NE(id, nullptr) << Engine::Android::Jni::TakeException(env);
    env->CallStaticVoidMethodA(cls, id, values.data());
    const std::string error = Engine::Android::Jni::TakeException(env);
    for (auto& v : values)
        env->DeleteLocalRef(v.l);
    env->DeleteLocalRef(cls);
    ASSERT_EQ(error, "");
}

// A static Java method returning String[] (no arguments).
inline std::vector<std::string> StaticStrings(const char* className, const char* method) {
    JNIEnv* env = Engine::Android::Jvm::Env();
    std::vector<std::string> out;
    jclass cls = env->FindClass(className);
    if (!cls) {
        ADD_FAILURE() << Engine::Android::Jni::TakeException(env);
        return out;
    }
    jmethodID id = env->GetStaticMethodID(cls, method, "()[Ljava/lang/String;");
    if (!id) {
        ADD_FAILURE() << Engine::Android::Jni::TakeException(env);
        return out;
    }
    auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, id));
    const jsize n = array ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; i < n; ++i) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.push_back(Engine::Android::Jni::ToString(env, s));
        env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(array);
    env->DeleteLocalRef(cls);
    return out;
}

#endif

}  // namespace Nexil::Testing
