/*
 * Answers device and runtime questions for the scripts: platform flags, a pattern test, host name
 * lookup, hardware address and device identifiers. The Java-side queries share one path: JavaQuery
 * runs a lambda that fetches the bridge and the current activity, and turns a thrown exception
 * into a log line plus a fallback string. The pattern and host functions instead let their
 * exceptions reach the caller. Nothing is kept between calls, and handles from the C libraries sit
 * in unique_ptrs with custom deleters, so a throw still releases them.
 */
#include "framework/lua/LuaUtils.h"

// Must come before pcre2.h, which uses it to map the generic pcre2_ names to the 8-bit functions
// that take std::string bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <netdb.h>
#include <pcre2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/android/JavaBridge.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"

namespace Nexil {

namespace {

using Engine::Android::JavaBridge;
using Engine::Android::JavaError;
using Engine::Android::JavaRef;

constexpr const char* kDeviceToolClass = "com.brightfen.ombrel.AndroidTool";

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

std::string PcreMessage(int code) {
    // Zero-filled, so the text is terminated, and simply empty, even when PCRE2 has no message for
    // the code.
    std::array<PCRE2_UCHAR, 256> buffer{};
    pcre2_get_error_message(code, buffer.data(), buffer.size());
    return reinterpret_cast<const char*>(buffer.data());
}

// Turns a missing bridge into a JavaError, so inside JavaQuery it ends in the fallback like any
// other Java failure.
JavaBridge& Bridge() {
    JavaBridge* bridge = JavaBridge::Current();
    if (bridge == nullptr)
        throw JavaError("no Java bridge is installed");
    return *bridge;
}

// Looks up the player class first, then reads its static activity field. Each missing step throws
// with a Java-style exception name, which becomes the text JavaQuery logs.
std::unique_ptr<JavaRef> CurrentActivity(JavaBridge& bridge) {
    auto player = bridge.FindClass(Engine::Android::kPlayerClass);
    if (!player) {
        throw JavaError(
            fmt::format("java.lang.ClassNotFoundException: {}", Engine::Android::kPlayerClass));
    }
    auto activity = bridge.GetStaticObjectField(*player, Engine::Android::kCurrentActivityField);
    if (!activity)
        throw JavaError("java.lang.NullPointerException: no current activity");
    return activity;
}

// The bridge only carries void calls with text arguments, so a query that needs a returned
// object or text cannot be completed; it fails like any other Java call.
[[noreturn]] void NoReturnedValues(const std::string& method) {
    throw JavaError(fmt::format("the Java bridge cannot return values ({})", method));
}

// The fallback is an ordinary argument, so the caller has already computed it before the query
// starts. An exception thrown while computing it is therefore not caught here.
template <class Query>
std::string JavaQuery(Query query, const std::string& fallback) {
    try {
        return query();
    } catch (const std::exception& e) {
        Engine::Log::Info(e.what());
        return fallback;
    }
}

std::string ReadFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    // When the file cannot be opened, getline fails and the line stays empty, so a missing file
    // and a blank first line look the same to the caller.
    std::getline(in, line);
    return line;
}

}  // namespace

// All three flags are written on each call, so callers need not initialise them. On a platform
// that is neither Android nor iPhone both platform flags come back false.
void LuaUtils::RuntimeType(bool& isEditor, bool& isAndroid, bool& isIos) {
    const auto platform = Engine::Application::platform();
    isEditor = Engine::Application::isEditor();
    isAndroid = platform == Engine::RuntimePlatform::Android;
    isIos = platform == Engine::RuntimePlatform::IPhonePlayer;
}

// The pattern is compiled afresh on each call and freed on return, so a test inside a hot loop
// pays for compilation each time. Lengths are passed explicitly, so an embedded zero byte does not
// cut either string short.
bool LuaUtils::IsRegMatch(const std::string& str, const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The text comes from the game (chat, names): invalid UTF-8 must not fail the match.
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
    if (!code) {
        // The offset is the position in the pattern where compilation stopped, which lets a script
        // author find the mistake.
        throw std::invalid_argument(fmt::format(
            "bad pattern at {}: {}", static_cast<std::size_t>(offset), PcreMessage(error)));
    }
    // Sized from the compiled pattern, so there is room for its capture groups and a match returns
    // a positive count.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(str.data()), str.size(), 0,
                               0, data.get(), nullptr);
    // No match is an ordinary answer, although PCRE2 reports it as a negative code; it has to be
    // filtered out before the test below treats negative codes as errors.
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0)
        throw std::runtime_error("pattern match failed: " + PcreMessage(rc));
    return true;
}

void LuaUtils::ShowEditorTip(const std::string&, const std::string&, float) {
    // There is no editor to show it in.
}

std::string LuaUtils::GetHostAddresses(const std::string& address) {
    std::string host = address;
    if (host.empty()) {
        std::array<char, 256> name{};
        // Passing one byte less than the buffer holds keeps the last zero in place, so a name that
        // gets truncated is still terminated.
        if (gethostname(name.data(), name.size() - 1) != 0) {
            throw std::runtime_error("cannot read the local host name");
        }
        host = name.data();
    }
    addrinfo hints{};
    // Either address family is accepted, so the result may be IPv4 or IPv6 text, depending on what
    // the resolver puts first.
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    // Takes ownership before the result is checked, so the throw below cannot leak the list; a
    // null pointer is never passed to the deleter.
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    if (rc != 0 || !list) {
        throw std::runtime_error(fmt::format("cannot resolve '{}': {}", host, gai_strerror(rc)));
    }
    std::array<char, NI_MAXHOST> text{};
    // NI_NUMERICHOST asks for the address in digits, so no reverse lookup is made and the text is
    // not a host name.
    const int nrc = getnameinfo(list->ai_addr, list->ai_addrlen, text.data(), text.size(), nullptr,
                                0, NI_NUMERICHOST);
    if (nrc != 0) {
        throw std::runtime_error(fmt::format("cannot format the address of '{}'", host));
    }
    return text.data();
}

std::string LuaUtils::GetAndroidID() {
    return JavaQuery(
        [] {
            auto activity = CurrentActivity(Bridge());
            NoReturnedValues("getContentResolver");
            // Never reached, since the call above does not return; it gives the lambda the
            // std::string return type that JavaQuery passes on.
            return std::string();
        },
        "");
}

// Checks the tool class before the activity, so a missing class is the failure that gets logged
// when both are absent. The hashed machine identifier is the fallback, and it is worked out before
// the Java query runs.
std::string LuaUtils::GetDeviceIDSafe() {
    return JavaQuery(
        [] {
            JavaBridge& bridge = Bridge();
            auto tool = bridge.FindClass(kDeviceToolClass);
            if (!tool) {
                throw JavaError(
                    fmt::format("java.lang.ClassNotFoundException: {}", kDeviceToolClass));
            }
            auto activity = CurrentActivity(bridge);
            NoReturnedValues("GetDeviceId");
            return std::string();
        },
        DeviceUniqueIdentifier());
}

std::string LuaUtils::GetCountryCode() {
    return JavaQuery(
        [] {
            auto activity = CurrentActivity(Bridge());
            NoReturnedValues("getResources");
            return std::string();
        },
        "");
}

// Reads the live interface list and leaves the choice to the overload below. An error from List is
// not turned into a fallback as in the Java queries; it reaches the caller.
std::string LuaUtils::GetMacAddress() {
    return GetMacAddress(NetInterfaces::List());
}

std::string LuaUtils::GetMacAddress(const std::vector<NetInterface>& interfaces) {
    return NetInterfaces::PickHardwareAddress(interfaces);
}

// Looks at one UTF-16 unit, not a whole character. U+1F600 arrives as D83D and DE00, and each half
// gives true; U+2764 is inside the dingbat range, while U+2600 is below it and gives false.
bool LuaUtils::BeEmoji(char16_t addedChar) {
    // \p{Cs} first, then the dingbats block [\u2702-\u27B0].
    if (addedChar >= 0xD800 && addedChar <= 0xDFFF)
        return true;
    return addedChar >= 0x2702 && addedChar <= 0x27B0;
}

// Tries the two machine id files in turn and returns "" when neither yields a line or hashing
// fails, so callers must accept an empty identifier.
std::string LuaUtils::DeviceUniqueIdentifier() {
    // Hashed so the scripts never see the raw machine id.
    std::string machine = ReadFirstLine("/etc/machine-id");
    if (machine.empty())
        machine = ReadFirstLine("/var/lib/dbus/machine-id");
    if (machine.empty())
        return "";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The prefix is part of the hashed text, so changing it changes the identifier of every
    // machine.
    const std::string salted = "nexil-device:" + machine;
    if (EVP_Digest(salted.data(), salted.size(), digest.data(), &length, EVP_sha1(), nullptr) !=
        1) {
        return "";
    }
    // Only the first length bytes of the larger buffer are digest. SHA-1 gives 20 bytes, hence 40
    // lower-case hex digits.
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

}  // namespace Nexil
