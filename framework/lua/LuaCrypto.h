#pragma once
// The scrambling of Lua scripts stored in content bundles. A scrambled script is the tag
// "V0X001" followed by ImpXor of the plain text. ImpXor is its own inverse: it XORs every
// ASCII code unit with one key byte chosen by the text's length in UTF-16 code units, keeping
// units that would leave 1..127, so the UTF-8 length never changes.
//
// The key material is not in the code. It comes from the app's settings (settings.json):
//   "scripts": {"scramble": {"keyText": "<17 ASCII chars>", "keySuffix": "<21 ASCII chars>",
//                            "cap": C, "addend": A}}
// The key is the lowercase hex SHA-1 of keyText followed by keySuffix (61 bytes, each 1..127);
// the byte is key[(L * min(C, K) + L + A) mod K] for a text of L units and a key of K bytes.
// nexil-pack reads the same entry from the settings file it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nexil {

struct ScrambleKey {
    std::vector<std::uint8_t> bytes;
    int cap = 0;     // C: a small positive integer
    int addend = 0;  // A: a positive integer of six decimal digits

    // Throws std::invalid_argument naming what is wrong.
    static ScrambleKey Build(std::string_view keyText, std::string_view keySuffix, long long cap,
                             long long addend);
    // From the settings entry "scripts.scramble"; throws std::runtime_error when it is missing
    // or malformed.
    static ScrambleKey FromSettings();
    // The same entry from a settings file read directly (tools that have no app settings);
    // throws std::runtime_error naming the file.
    static ScrambleKey FromSettingsFile(const std::string& path);
};

class LuaCrypto {
  public:
    static constexpr std::string_view kTag = "V0X001";

    // "V0X001" + ImpXor(input). Used by the tool that scrambles the scripts.
    static std::string Encode(std::string_view input, const ScrambleKey& key);
    static std::string Encode(std::string_view input) { return Encode(input, Key()); }
    // None unless the input starts with the tag; otherwise the plain text's UTF-8 bytes.
    static std::optional<std::string> Decode(std::string_view input, const ScrambleKey& key);
    static std::optional<std::string> Decode(std::string_view input) {
        return Decode(input, Key());
    }
    // `data` is UTF-8; invalid bytes pass through unchanged and count as one unit each.
    static std::string ImpXor(std::string_view data, const ScrambleKey& key);

    // The key from the settings, built on first use (throws like ScrambleKey::FromSettings).
    static const ScrambleKey& Key();
    // Forgets the built key (state reset).
    static void Reset();

    // Length of UTF-8 text in UTF-16 code units.
    static std::int64_t Utf16Length(std::string_view utf8);
};

}  // namespace Nexil
