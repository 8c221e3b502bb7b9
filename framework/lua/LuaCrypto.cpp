/*
 * Builds the scrambling key and applies it to script text. Both settings readers end in
 * ScrambleKey::Build, which checks the four values and derives the key bytes; LuaCrypto::Key keeps
 * one such key behind a mutex until Reset. Encode and Decode differ only in adding or removing the
 * tag, since ImpXor undoes itself. That holds because the transform changes neither the text's
 * UTF-16 length nor which bytes are ASCII, so both directions pick the same key byte.
 */
#include "framework/lua/LuaCrypto.h"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/core/Files.h"
#include "engine/core/Settings.h"
#include "engine/core/StateReset.h"

namespace Nexil {

namespace {

constexpr std::size_t kKeyTextLength = 17;
constexpr std::size_t kKeySuffixLength = 21;
constexpr const char* kSettingsPath = "scripts.scramble";

// Zero is refused along with bytes above 127, so the byte counts checked in Build are also
// character counts.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 127;
    });
}

struct KeyState {
    std::mutex mutex;
    std::unique_ptr<ScrambleKey> key;
};

// The state is allocated once and not freed, so it stays usable while other static objects are
// being destroyed. The reset hook is registered in the same one-time initialiser and therefore
// once per process.
KeyState& State() {
    static KeyState* state = [] {
        auto* s = new KeyState;
        Engine::StateReset::Register("Nexil::LuaCrypto", [] { LuaCrypto::Reset(); });
        return s;
    }();
    return *state;
}

}  // namespace

ScrambleKey ScrambleKey::Build(std::string_view keyText, std::string_view keySuffix, long long cap,
                               long long addend) {
    if (keyText.size() != kKeyTextLength || !IsAscii(keyText))
        throw std::invalid_argument(
            fmt::format("scramble key: keyText must be {} ASCII characters", kKeyTextLength));
    if (keySuffix.size() != kKeySuffixLength || !IsAscii(keySuffix))
        throw std::invalid_argument(
            fmt::format("scramble key: keySuffix must be {} ASCII characters", kKeySuffixLength));
    if (cap < 1 || cap > 1000)
        throw std::invalid_argument("scramble key: cap must be a small positive integer");
    if (addend < 100000 || addend > 999999)
        throw std::invalid_argument("scramble key: addend must be a six-digit positive integer");
    // The 20 digest bytes become 40 lowercase hex digits; with the 21 suffix characters the key
    // has 61 bytes. Upper-case digits would give a different key.
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), digest);
    std::string text;
    for (unsigned char b : digest)
        text += fmt::format("{:02x}", b);
    text += keySuffix;
    ScrambleKey key;
    for (char c : text)
        if (static_cast<signed char>(c) > 0)
            key.bytes.push_back(static_cast<std::uint8_t>(c));
    // The range checks above make both narrowing casts lossless.
    key.cap = static_cast<int>(cap);
    key.addend = static_cast<int>(addend);
    return key;
}

ScrambleKey ScrambleKey::FromSettings() {
    using Engine::Settings;
    const std::string base = kSettingsPath;
    if (!Settings::Has(base))
        throw std::runtime_error(
            "LuaCrypto: the settings have no \"scripts.scramble\" entry (keyText, keySuffix, "
            "cap, addend)");
    for (const char* field : {"keyText", "keySuffix", "cap", "addend"})
        if (!Settings::Has(base + "." + field))
            throw std::runtime_error(fmt::format(
                "LuaCrypto: \"scripts.scramble.{}\" is missing from the settings", field));
    // The fallback of -1 lies outside both accepted ranges, so Build rejects it instead of a key
    // being made from a default.
    const long long cap = Settings::GetInt(base + ".cap", -1);
    const long long addend = Settings::GetInt(base + ".addend", -1);
    try {
        return Build(Settings::GetString(base + ".keyText"),
                     Settings::GetString(base + ".keySuffix"), cap, addend);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(fmt::format("LuaCrypto: \"scripts.scramble\": {}", e.what()));
    }
}

ScrambleKey ScrambleKey::FromSettingsFile(const std::string& path) {
    const auto text = Engine::Files::TryReadAll(path);
    if (!text)
        throw std::runtime_error(fmt::format("LuaCrypto: cannot read the settings file {}", path));
    rapidjson::Document doc;
    doc.Parse(text->data(), text->size());
    if (doc.HasParseError() || !doc.IsObject())
        throw std::runtime_error(fmt::format("LuaCrypto: {} is not a JSON object", path));
    const auto scripts = doc.FindMember("scripts");
    const rapidjson::Value* entry = nullptr;
    if (scripts != doc.MemberEnd() && scripts->value.IsObject()) {
        const auto it = scripts->value.FindMember("scramble");
        if (it != scripts->value.MemberEnd() && it->value.IsObject())
            entry = &it->value;
    }
    if (!entry)
        throw std::runtime_error(fmt::format(
            "LuaCrypto: {} has no \"scripts.scramble\" entry (keyText, keySuffix, cap, addend)",
            path));
    auto stringOf = [&](const char* name) -> std::string {
        const auto it = entry->FindMember(name);
        if (it == entry->MemberEnd() || !it->value.IsString())
            throw std::runtime_error(
                fmt::format("LuaCrypto: {}: \"scripts.scramble.{}\" must be a string", path, name));
        return std::string(it->value.GetString(), it->value.GetStringLength());
    };
    auto integerOf = [&](const char* name) -> long long {
        const auto it = entry->FindMember(name);
        if (it == entry->MemberEnd() || !it->value.IsInt64())
            throw std::runtime_error(fmt::format(
                "LuaCrypto: {}: \"scripts.scramble.{}\" must be an integer", path, name));
        return it->value.GetInt64();
    };
    // Only Build's complaints are caught and given the file name. The errors raised by stringOf
    // and integerOf are runtime_error, already name the file, and pass through unchanged.
    try {
        return Build(stringOf("keyText"), stringOf("keySuffix"), integerOf("cap"),
                     integerOf("addend"));
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(fmt::format("LuaCrypto: {}: {}", path, e.what()));
    }
}

// Walks the text one sequence at a time, taking the length from the lead byte. "a" followed by a
// three-byte character is 4 bytes but 2 units; a four-byte character alone is 2 units.
std::int64_t LuaCrypto::Utf16Length(std::string_view s) {
    std::int64_t units = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        // Lead bytes C2..DF start two bytes, E0..EF three and F0..F4 four. All others, including
        // stray continuation bytes, stand alone.
        if (b >= 0xF0 && b <= 0xF4)
            len = 4;
        else if (b >= 0xE0)
            len = b <= 0xEF ? 3 : 1;
        else if (b >= 0xC2)
            len = 2;
        // A sequence cut off by the end of the text or lacking a continuation byte is not skipped
        // whole: its first byte counts as one unit and the scan resumes at the next byte.
        bool valid = len > 1 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!valid)
            len = 1;
        units += len == 4 ? 2 : 1;  // a code point above U+FFFF is a surrogate pair
        i += len;
    }
    return units;
}

std::string LuaCrypto::ImpXor(std::string_view data, const ScrambleKey& key) {
    std::string out(data);
    // Besides the empty text this covers a default-built key, whose zero length would make the
    // modulo below undefined.
    if (out.empty() || key.bytes.empty())
        return out;
    const auto keyLength = static_cast<std::int32_t>(key.bytes.size());
    // Signed 32-bit arithmetic that wraps, as the scrambling tool computes it.
    const auto length = static_cast<std::uint32_t>(Utf16Length(data));
    // The cap is limited to the key length. With 61 key bytes, cap 10, addend 100000 and a text of
    // 100 units, the sum is 100 * 10 + 100 + 100000 = 101100, and 101100 mod 61 selects byte 23.
    const auto factor = static_cast<std::uint32_t>(std::min(key.cap, keyLength));
    const auto sum = static_cast<std::int32_t>(length * factor + length +
                                               static_cast<std::uint32_t>(key.addend));
    std::int32_t index = sum % keyLength;
    if (index < 0)
        index += keyLength;  // only for texts of hundreds of millions of units
    const std::uint8_t k = key.bytes[static_cast<std::size_t>(index)];
    // Every ASCII code unit is one byte in UTF-8 and every other unit has only bytes >= 0x80,
    // so the transform works on the bytes directly.
    for (char& c : out) {
        const auto u = static_cast<std::uint8_t>(c);
        const auto x = static_cast<std::uint8_t>(u ^ k);
        // A unit equal to the key byte would turn into 0, so it is left alone, and decoding leaves
        // it alone for the same reason. With key byte 0x61, 'b' (0x62) becomes 0x03 and returns to
        // 'b' on the second pass, while 'a' stays 'a' both times.
        if (u >= 1 && u <= 127 && x >= 1 && x <= 127)
            c = static_cast<char>(x);
    }
    return out;
}

std::string LuaCrypto::Encode(std::string_view input, const ScrambleKey& key) {
    return std::string(kTag) + ImpXor(input, key);
}

// An input shorter than the tag also yields none. The length that picks the key byte is that of
// the text after the tag, matching Encode, which measures before adding it.
std::optional<std::string> LuaCrypto::Decode(std::string_view input, const ScrambleKey& key) {
    if (input.substr(0, kTag.size()) != kTag)
        return std::nullopt;
    return ImpXor(input.substr(kTag.size()), key);
}

// If the settings are missing or malformed the exception leaves the key unset, so the next call
// tries again. The lock covers only the lookup; the returned reference is valid until Reset
// destroys the key.
const ScrambleKey& LuaCrypto::Key() {
    KeyState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.key)
        s.key = std::make_unique<ScrambleKey>(ScrambleKey::FromSettings());
    return *s.key;
}

void LuaCrypto::Reset() {
    KeyState& s = State();
    std::lock_guard lock(s.mutex);
    s.key.reset();
}

}  // namespace Nexil
