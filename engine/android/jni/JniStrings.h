#pragma once
// Strings across JNI. The host's text is UTF-8; Java's is UTF-16. JNI's own "UTF" calls use a
// modified UTF-8 (no four-byte sequences, NUL as two bytes), so both directions go through
// UTF-16 here. Invalid UTF-8 or unpaired surrogates become U+FFFD.

#include <jni.h>

#include <string>
#include <string_view>

namespace Engine::Android::Jni {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A new local reference; throws JavaError when the JVM cannot allocate it.
jstring NewString(JNIEnv* env, std::string_view utf8);
// Null gives "".
std::string ToString(JNIEnv* env, jstring s);

// The pending Java exception as text ("java.lang.X: message"), cleared; "" when none.
std::string TakeException(JNIEnv* env);

}  // namespace Engine::Android::Jni
