/*
 * Keeps the process's JVM pointer behind a mutex and gives each thread its JNI environment. Start
 * or Adopt must have stored a pointer before Env is called; Env reads it through Get and attaches
 * a thread the first time it needs one.
 */
#include "engine/android/jni/Jvm.h"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/android/JavaError.h"

namespace Engine::Android {

namespace {

struct State {
    std::mutex mutex;
    JavaVM* vm = nullptr;
    std::string classPath;
    // True only for a JVM created by Start. An adopted one has no recorded class path, so Start
    // returns it without comparing.
    bool started = false;
};

State& S() {
    static State* state = new State;  // the JVM lives as long as the process
    return *state;
}

}  // namespace

JavaVM* Jvm::Start(const std::string& classPath) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.vm) {
        if (s.started && s.classPath != classPath)
            throw std::logic_error(fmt::format(
                "a JVM already runs with the class path '{}'; it cannot be restarted with '{}'",
                s.classPath, classPath));
        return s.vm;
    }
    std::string classPathOption = "-Djava.class.path=" + classPath;
    // -Xrs: the JVM leaves the process's signal handling (Ctrl-C, termination) to the host.
    std::vector<JavaVMOption> options(2);
    // The option points into classPathOption, which must stay alive and unchanged until the JVM
    // has been created.
    options[0].optionString = classPathOption.data();
    options[1].optionString = const_cast<char*>("-Xrs");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK)
        throw std::runtime_error(fmt::format("JNI_CreateJavaVM failed with code {}", rc));
    // Stored only after success, so a failed start leaves the state empty.
    s.vm = vm;
    s.classPath = classPath;
    s.started = true;
    return vm;
}

void Jvm::Adopt(JavaVM* vm) {
    std::lock_guard lock(S().mutex);
    S().vm = vm;
}

JavaVM* Jvm::Get() {
    std::lock_guard lock(S().mutex);
    return S().vm;
}

JNIEnv* Jvm::Env() {
    JavaVM* vm = Get();
    if (!vm)
        throw JavaError("no Java VM in this process");
    JNIEnv* env = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
    if (rc == JNI_OK)
        return env;
    // Only a detached thread can be helped by attaching; other codes, such as an unsupported
    // version, are errors.
    if (rc != JNI_EDETACHED)
        throw JavaError(fmt::format("the Java VM refused this thread (code {})", rc));
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        throw JavaError("could not attach this thread to the Java VM");
    return env;
}

}  // namespace Engine::Android
