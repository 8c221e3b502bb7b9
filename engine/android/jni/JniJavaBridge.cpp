/*
 * Carries out the bridge's lookups and calls through JNI. Each operation fetches the calling
 * thread's environment, opens a local frame, does its work and turns a pending Java exception into
 * a JavaError. Objects that must outlive the operation leave as a GlobalRef, which Raw unwraps
 * when the host passes it back. In the other direction, the constructor binds SendMessageNative to
 * the player class, so a Java sendMessage call ends in PostToScene.
 */
#include "engine/android/jni/JniJavaBridge.h"

#include <jni.h>

#include <string_view>
#include <utility>

#include "engine/android/jni/JniStrings.h"
#include "engine/android/jni/Jvm.h"

namespace Engine::Android {

namespace {

// A JNI global reference; released on any thread (the JVM is never destroyed).
class GlobalRef final : public JavaRef {
  public:
    // A local reference dies with its frame and is valid on one thread only, so the object is
    // promoted before it is handed out.
    GlobalRef(JNIEnv* env, jobject local) : ref_(env->NewGlobalRef(local)) {
        if (!ref_)
            throw JavaError("out of JNI global references");
    }
    ~GlobalRef() override {
        // Jvm::Env can throw, and an exception leaving a destructor would terminate the process.
        try {
            Jvm::Env()->DeleteGlobalRef(ref_);
        } catch (...) {
            // A thread that cannot attach any more (process exit) leaves the reference.
        }
    }
    jobject get() const { return ref_; }

  private:
    jobject ref_;
};

// Frees every local reference made while it lives.
class LocalFrame {
  public:
    // The 8 extra slots leave room for references beyond the caller's count, such as the ones
    // TakeException makes. A call with two arguments asks for 3 and reserves 11.
    LocalFrame(JNIEnv* env, std::size_t capacity) : env_(env) {
        if (env_->PushLocalFrame(static_cast<jint>(capacity) + 8) != 0)
            throw JavaError(Jni::TakeException(env_));
    }
    // Null means no reference is carried to the outer frame. Whatever is returned must already be
    // global, which holds because return values are built before this destructor runs.
    ~LocalFrame() { env_->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

  private:
    JNIEnv* env_;
};

// Rejects a handle that came from another backend. The result is borrowed: it stays valid only as
// long as the JavaRef does.
jobject Raw(const JavaRef& ref) {
    const auto* global = dynamic_cast<const GlobalRef*>(&ref);
    if (!global)
        throw JavaError("java.lang.IllegalArgumentException: not a JNI reference");
    return global->get();
}

// Two arguments give "(Ljava/lang/String;Ljava/lang/String;)V". Only methods that take strings and
// return void can therefore be found.
std::string Signature(std::size_t stringArgs) {
    std::string sig = "(";
    for (std::size_t i = 0; i < stringArgs; ++i)
        sig += "Ljava/lang/String;";
    return sig + ")V";
}

// Each string takes one local reference in the caller's frame, which is why the callers size their
// frames by the argument count.
std::vector<jvalue> Arguments(JNIEnv* env, const std::vector<std::string>& args) {
    std::vector<jvalue> values(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        values[i].l = Jni::NewString(env, args[i]);
    return values;
}

// JNI wants slashes in class names: "java.lang.String" becomes "java/lang/String".
std::string BinaryToInternal(std::string name) {
    for (char& c : name)
        if (c == '.')
            c = '/';
    return name;
}

void JNICALL SendMessageNative(JNIEnv* env, jclass, jstring objectName, jstring methodName,
                               jstring message) {
    // Never let a C++ exception cross into the JVM.
    try {
        JavaBridge::PostToScene(Jni::ToString(env, objectName), Jni::ToString(env, methodName),
                                Jni::ToString(env, message));
    } catch (const std::exception& e) {
        // ThrowNew only marks the exception as pending; Java sees it once this function returns.
        // If FindClass fails, its own exception is pending and surfaces instead.
        if (jclass error = env->FindClass("java/lang/RuntimeException"))
            env->ThrowNew(error, e.what());
    }
}

}  // namespace

JniJavaBridge::JniJavaBridge() {
    JNIEnv* env = Jvm::Env();
    LocalFrame frame(env, 2);
    jclass player = env->FindClass(BinaryToInternal(kPlayerClass).c_str());
    if (!player)
        throw JavaError("the engine's player class is missing: " + Jni::TakeException(env));
    static const JNINativeMethod natives[] = {
        {const_cast<char*>("sendMessage"),
         const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&SendMessageNative)},
    };
    if (env->RegisterNatives(player, natives, 1) != 0)
        throw JavaError("binding the player class's sendMessage failed: " +
                        Jni::TakeException(env));
}

std::unique_ptr<JavaRef> JniJavaBridge::FindClass(const std::string& name) {
    JNIEnv* env = Jvm::Env();
    LocalFrame frame(env, 1);
    jclass cls = env->FindClass(BinaryToInternal(name).c_str());
    if (!cls) {
        std::string error = Jni::TakeException(env);
        std::string_view e(error);
        // An absent class is an ordinary result and gives null. Other failures, such as a
        // malformed class file, still throw.
        if (e.starts_with("java.lang.NoClassDefFoundError") ||
            e.starts_with("java.lang.ClassNotFoundException"))
            return nullptr;
        throw JavaError(error);
    }
    return std::make_unique<GlobalRef>(env, cls);
}

std::unique_ptr<JavaRef> JniJavaBridge::GetStaticObjectField(const JavaRef& javaClass,
                                                             const std::string& field) {
    JNIEnv* env = Jvm::Env();
    LocalFrame frame(env, 1);
    auto cls = static_cast<jclass>(Raw(javaClass));
    // JNI matches the declared type exactly, so only a field declared as java.lang.Object is
    // found.
    jfieldID id = env->GetStaticFieldID(cls, field.c_str(), "Ljava/lang/Object;");
    if (!id)
        throw JavaError(Jni::TakeException(env));
    jobject value = env->GetStaticObjectField(cls, id);
    // A null value is legitimate, so the exception check has to come first to tell a failure from
    // an empty field.
    if (env->ExceptionCheck())
        throw JavaError(Jni::TakeException(env));
    if (!value)
        return nullptr;
    return std::make_unique<GlobalRef>(env, value);
}

void JniJavaBridge::CallVoidMethod(const JavaRef& object, const std::string& method,
                                   const std::vector<std::string>& args) {
    JNIEnv* env = Jvm::Env();
    LocalFrame frame(env, args.size() + 1);
    jobject obj = Raw(object);
    // The lookup starts from the object's runtime class, so methods of a subclass are found as
    // well as inherited ones. This class reference is the extra one in the frame size.
    jclass cls = env->GetObjectClass(obj);
    jmethodID id = env->GetMethodID(cls, method.c_str(), Signature(args.size()).c_str());
    if (!id)
        throw JavaError(Jni::TakeException(env));
    std::vector<jvalue> values = Arguments(env, args);
    env->CallVoidMethodA(obj, id, values.data());
    if (env->ExceptionCheck())
        throw JavaError(Jni::TakeException(env));
}

void JniJavaBridge::CallStaticVoidMethod(const JavaRef& javaClass, const std::string& method,
                                         const std::vector<std::string>& args) {
    JNIEnv* env = Jvm::Env();
    LocalFrame frame(env, args.size());
    auto cls = static_cast<jclass>(Raw(javaClass));
    jmethodID id = env->GetStaticMethodID(cls, method.c_str(), Signature(args.size()).c_str());
    if (!id)
        throw JavaError(Jni::TakeException(env));
    std::vector<jvalue> values = Arguments(env, args);
    env->CallStaticVoidMethodA(cls, id, values.data());
    if (env->ExceptionCheck())
        throw JavaError(Jni::TakeException(env));
}

}  // namespace Engine::Android
