/*
 * Converts text between UTF-8 and UTF-16 and builds the Java string helpers on top. NewString goes
 * through Utf8ToUtf16, and ToString through Utf16ToUtf8. Malformed input is replaced rather than
 * reported, so a bad string still yields a usable one. TakeException reads the Java error text
 * with ToString, and NewString uses it when allocation fails.
 */
#include "engine/android/jni/JniStrings.h"

#include <cstdint>

#include "engine/android/JavaError.h"

namespace Engine::Android::Jni {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point that is no surrogate; the caller has already replaced those. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes (four bytes give two units), so the
    // buffer does not grow.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<std::uint8_t>(s[i]);
        char32_t c = kReplacement;
        std::size_t len = 1;
        std::size_t need = 0;
        // The smallest code point that really needs this length. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80, and is replaced.
        char32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            need = 1, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            need = 2, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            need = 3, c = b0 & 0x07, min = 0x10000;
        }
        if (need > 0) {
            bool ok = true;
            for (std::size_t k = 1; ok && k <= need; ++k) {
                if (i + k >= s.size() || (static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80)
                    ok = false;
                else
                    c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
            }
            // Rejects truncated, overlong, out-of-range and surrogate sequences. A string ending
            // in E2 82 yields two replacements, one for the lead byte and one for the stray 82.
            if (ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                len = need + 1;
            } else {
                c = kReplacement;  // skip only the lead byte, resynchronise on the next
            }
        } else if (b0 >= 0x80) {
            c = kReplacement;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the upper ten bits give D83D and the lower ten give
            // DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate counts only with a low one right after it. Otherwise it alone is
        // replaced, and the next unit is examined on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

jstring NewString(JNIEnv* env, std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    // The length is passed explicitly, so an embedded NUL does not cut the string short.
    jstring s = env->NewString(reinterpret_cast<const jchar*>(text.data()),
                               static_cast<jsize>(text.size()));
    if (!s)
        throw JavaError(TakeException(env));
    return s;
}

std::string ToString(JNIEnv* env, jstring s) {
    if (!s)
        return {};
    const jsize length = env->GetStringLength(s);
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    // Copies into our buffer, so there is nothing to release afterwards.
    env->GetStringRegion(s, 0, length, reinterpret_cast<jchar*>(text.data()));
    return Utf16ToUtf8(text);
}

std::string TakeException(JNIEnv* env) {
    jthrowable error = env->ExceptionOccurred();
    if (!error)
        return {};
    // Must come before the lookups below, because JNI does not allow such calls while an exception
    // is pending.
    env->ExceptionClear();
    std::string text = "java.lang.Throwable";
    jclass cls = env->GetObjectClass(error);
    jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
    if (toString) {
        auto s = static_cast<jstring>(env->CallObjectMethod(error, toString));
        if (env->ExceptionCheck())
            env->ExceptionClear();  // toString itself failed: keep the generic text
        else if (s)
            text = ToString(env, s);
        env->DeleteLocalRef(s);
    } else {
        env->ExceptionClear();
    }
    // Released by hand because the caller may have no local frame, as when LocalFrame's own push
    // fails.
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(error);
    return text;
}

}  // namespace Engine::Android::Jni
