// The script scrambling: its algebra and the key material read from the app's settings.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "engine/core/Files.h"
#include "engine/core/Settings.h"
#include "framework/lua/LuaCrypto.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

// The lengths matter to the tests: the key text has 17 characters and the suffix 21. With 40 hex
// digits of SHA-1 in front, the key is 61 bytes long.
constexpr const char* kSettings = R"({"scripts": {"scramble": {"keyText": "nexil-test-key-01",
    "keySuffix": "0123456789abcdefghijk", "cap": 3, "addend": 424242}}})";

class LuaCryptoTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Settings::LoadFromText(kSettings, "test settings");
    }
};

TEST_F(LuaCryptoTest, TheKeyIsTheSha1HexOfTheTextFollowedByTheSuffix) {
    const ScrambleKey& key = LuaCrypto::Key();
    ASSERT_EQ(key.bytes.size(), 61u);
    unsigned char digest[SHA_DIGEST_LENGTH];
    // 17 is the length of the key text without its terminating zero, which must not be hashed.
    SHA1(reinterpret_cast<const unsigned char*>("nexil-test-key-01"), 17, digest);
    // Two hex digits and the terminating zero. Comparing the first digest byte is enough to tell
    // the hash and its lower-case form.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[0]);
    EXPECT_EQ(std::string(key.bytes.begin(), key.bytes.begin() + 2), hex);
    EXPECT_EQ(std::string(key.bytes.end() - 21, key.bytes.end()), "0123456789abcdefghijk");
    EXPECT_EQ(key.cap, 3);
    EXPECT_EQ(key.addend, 424242);
    // Two units: the byte is key[(2 * min(3, 61) + 2 + 424242) mod 61] = key[56].
    const auto k = key.bytes[56];
    const std::string expected{static_cast<char>('a' ^ k), static_cast<char>('b' ^ k)};
    EXPECT_EQ(LuaCrypto::ImpXor("ab", key), expected);
}

// A second pass restores the text because the key byte depends on the length in UTF-16 units, and
// scrambling does not change that length. ASCII XORed with an ASCII key byte stays ASCII, and
// bytes above 127 are left as they are.
TEST_F(LuaCryptoTest, ImpXorIsItsOwnInverseAndLeavesNonAsciiAlone) {
    const ScrambleKey& key = LuaCrypto::Key();
    EXPECT_EQ(LuaCrypto::ImpXor("", key), "");
    // Mixes ASCII with three-byte and four-byte UTF-8 sequences; the latter count as two UTF-16
    // units.
    const std::string mixed =
        "local s = '\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c' -- \xf0\x9f\x98\x80\nreturn "
        "s\n";
    for (const std::string& text :
         {std::string("a"), std::string("print(1)"), mixed, std::string(300, 'x')}) {
        const std::string once = LuaCrypto::ImpXor(text, key);
        EXPECT_EQ(once.size(), text.size());
        EXPECT_EQ(LuaCrypto::ImpXor(once, key), text);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) > 127) {
                EXPECT_EQ(once[i], text[i]) << "byte " << i;
            }
        }
    }
    // The round trip alone would also pass if ImpXor changed nothing.
    EXPECT_NE(LuaCrypto::ImpXor("print(1)", key), "print(1)");
    // The surrogate pair counts as two units: 4 code points, 5 units.
    EXPECT_EQ(LuaCrypto::Utf16Length("ab\xe4\xbd\xa0\xf0\x9f\x98\x80"), 5);
}

TEST_F(LuaCryptoTest, OnlyTheFullTagDecodes) {
    const std::string script = "-- \xe4\xb8\xad\xe6\x96\x87 comment\nlocal M = {}\nreturn M\n";
    const std::string encoded = LuaCrypto::Encode(script);
    EXPECT_EQ(encoded.substr(0, 6), "V0X001");
    EXPECT_EQ(LuaCrypto::Decode(encoded), script);
    // The tag is one character short here, so the text counts as not encoded, even though the
    // scrambled part is intact.
    EXPECT_EQ(LuaCrypto::Decode("V0X00" + encoded.substr(6)), std::nullopt);
    EXPECT_EQ(LuaCrypto::Decode("V0X002abc"), std::nullopt);
    EXPECT_EQ(LuaCrypto::Decode("print(1)"), std::nullopt);
    EXPECT_EQ(LuaCrypto::Decode("V0X001"), "");
}

TEST_F(LuaCryptoTest, MissingOrMalformedKeyMaterialIsAClearError) {
    struct Case {
        const char* settings;
        const char* says;
    };
    // Each case spoils one thing: the whole block is missing, the suffix is missing, the key text
    // is too short, the cap is zero or the addend is too small. The second string must appear in
    // the error message.
    const Case cases[] = {
        {"{}", "scripts.scramble"},
        {R"({"scripts": {"scramble": {"keyText": "nexil-test-key-01", "cap": 3, "addend": 424242}}})",
         "keySuffix"},
        {R"({"scripts": {"scramble": {"keyText": "short", "keySuffix": "0123456789abcdefghijk", "cap": 3, "addend": 424242}}})",
         "keyText"},
        {R"({"scripts": {"scramble": {"keyText": "nexil-test-key-01", "keySuffix": "0123456789abcdefghijk", "cap": 0, "addend": 424242}}})",
         "cap"},
        {R"({"scripts": {"scramble": {"keyText": "nexil-test-key-01", "keySuffix": "0123456789abcdefghijk", "cap": 3, "addend": 42}}})",
         "addend"},
    };
    for (const Case& c : cases) {
        // Drops the key read earlier, so that Key reads the settings loaded next.
        LuaCrypto::Reset();
        Engine::Settings::LoadFromText(c.settings, "test settings");
        // Caught by hand because the message is checked as well as the type.
        try {
            LuaCrypto::Key();
            ADD_FAILURE() << "no error for " << c.settings;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // The same text goes through the file reader, which must reject it too.
        const std::string file = TempDir() + "/settings.json";
        Engine::Files::WriteAll(file, c.settings);
        EXPECT_THROW(ScrambleKey::FromSettingsFile(file), std::runtime_error);
    }
    const std::string good = TempDir() + "/good.json";
    Engine::Files::WriteAll(good, kSettings);
    Engine::Settings::LoadFromText(kSettings, "test settings");
    LuaCrypto::Reset();
    // Both ways of reading the key must agree, or scripts scrambled with one could not be read
    // with the other.
    EXPECT_EQ(ScrambleKey::FromSettingsFile(good).bytes, LuaCrypto::Key().bytes);
}

}  // namespace
}  // namespace Nexil::Testing
