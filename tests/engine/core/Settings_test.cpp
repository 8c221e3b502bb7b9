/*
 * Exercises settings lookup from JSON text and from the settings.json file in the application
 * folder. Text is parsed into a tree that getters walk by dotted path, while values given to Set
 * sit in a separate layer that is consulted first and survives another load. A getter never fails
 * on a missing or mistyped value but returns its default, whereas an explicit load throws on
 * malformed input. Tests that need the file must write it before the first getter, because that
 * getter triggers the load.
 */
#include "engine/core/Settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class SettingsTest : public Nexil::Testing::EngineFixture {
  protected:
    std::string SettingsFile() const {
        return Files::Join(Application::appPath(), "settings.json");
    }
};

// The odd entries each serve a check: whole is a float with an integral value, ratio is a float
// without one, and mixed holds a number that spoils it as a string list.
constexpr const char* kJson = R"({
  "content": {"remoteLoadPath": "http://127.0.0.1:8080/content", "timeout": 30, "ratio": 0.5,
              "hosts": ["a.example", "b.example"], "mixed": ["a", 1], "whole": 4.0},
  "debug": true,
  "name": "demo"
})";
}  // namespace

TEST_F(SettingsTest, DottedPathLookupWithDefaults) {
    Settings::LoadFromText(kJson, "inline.json");
    EXPECT_EQ(Settings::GetString("content.remoteLoadPath"), "http://127.0.0.1:8080/content");
    EXPECT_EQ(Settings::GetInt("content.timeout"), 30);
    EXPECT_DOUBLE_EQ(Settings::GetNumber("content.ratio"), 0.5);
    EXPECT_DOUBLE_EQ(Settings::GetNumber("content.timeout"), 30.0);
    // 4.0 is stored as a float but has no fraction, so it reads as the integer 4.
    EXPECT_EQ(Settings::GetInt("content.whole"), 4);
    EXPECT_EQ(Settings::GetInt("content.ratio", -1), -1);  // not integral
    EXPECT_TRUE(Settings::GetBool("debug"));
    EXPECT_EQ(Settings::GetStringList("content.hosts"),
              (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(Settings::GetString("content.hosts.1"), "b.example");
    EXPECT_TRUE(Settings::GetStringList("content.mixed").empty());
    // Missing and mistyped values give the default.
    EXPECT_EQ(Settings::GetString("content.nothing", "dflt"), "dflt");
    // The stored number 30 is not turned into text, so the default comes back.
    EXPECT_EQ(Settings::GetString("content.timeout", "dflt"), "dflt");
    EXPECT_EQ(Settings::GetInt("name", 7), 7);
    EXPECT_FALSE(Settings::GetBool("name"));
    // The path tries to go below the string "demo", which has no children, and that counts as
    // missing.
    EXPECT_EQ(Settings::GetString("name.deeper", "x"), "x");
    EXPECT_TRUE(Settings::Has("content"));
    EXPECT_TRUE(Settings::Has("content.hosts.0"));
    // Hosts has two entries, so indexes 0 and 1 exist and 2 is one past the end.
    EXPECT_FALSE(Settings::Has("content.hosts.2"));
    EXPECT_FALSE(Settings::Has("nope"));
}

TEST_F(SettingsTest, OverridesTakePrecedence) {
    Settings::LoadFromText(kJson, "inline.json");
    // Overrides are plain text, and the getter that reads one decides its type: "5" becomes an
    // integer, "off" a false flag and "1.5" a number.
    Settings::Set("content.timeout", "5");
    Settings::Set("debug", "off");
    Settings::Set("name", "other");
    // A list can be given as comma-separated text, with the space after the comma dropped, or as a
    // JSON array, as done further down.
    Settings::Set("content.hosts", "x, y");
    Settings::Set("new.value", "1.5");
    EXPECT_EQ(Settings::GetInt("content.timeout"), 5);
    // The default is true, so false can only come from reading "off".
    EXPECT_FALSE(Settings::GetBool("debug", true));
    EXPECT_EQ(Settings::GetString("name"), "other");
    EXPECT_EQ(Settings::GetStringList("content.hosts"), (std::vector<std::string>{"x", "y"}));
    EXPECT_DOUBLE_EQ(Settings::GetNumber("new.value"), 1.5);
    EXPECT_EQ(Settings::GetInt("new.value", 9), 9);
    EXPECT_TRUE(Settings::Has("new.value"));
    Settings::Set("content.hosts", R"(["p","q"])");
    EXPECT_EQ(Settings::GetStringList("content.hosts"), (std::vector<std::string>{"p", "q"}));
    // Loading again keeps the overrides.
    Settings::LoadFromText("{}", "empty.json");
    EXPECT_EQ(Settings::GetInt("content.timeout"), 5);
}

TEST_F(SettingsTest, MalformedJsonNamesTheFileAndOffset) {
    // The first line takes offsets 0 to 1 and the second 2 to 11, so the third starts at 12. The
    // stray bracket is its eighth character, at offset 19.
    Files::WriteAll(SettingsFile(), "{\n  \"a\": 1,\n  \"b\": ]\n}");
    try {
        Settings::Load();
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(SettingsFile()), std::string::npos) << what;
        EXPECT_NE(what.find("offset 19 (line 3, column 8)"), std::string::npos) << what;
    }
    try {
        // This is valid JSON, but the top level must be an object, so it is refused with the given
        // name in the message.
        Settings::LoadFromText("[1,2]", "list.json");
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("list.json"), std::string::npos);
    }
}

TEST_F(SettingsTest, FailedLoadKeepsThePreviousSettings) {
    Settings::LoadFromText(kJson, "good.json");
    EXPECT_THROW(Settings::LoadFromText("{", "bad.json"), std::runtime_error);
    EXPECT_EQ(Settings::GetString("name"), "demo");
}

TEST_F(SettingsTest, LoadsTheAppFileAndMissingMeansEmpty) {
    // No settings file has been written yet, and loading must then give empty settings instead of
    // throwing.
    Settings::Load();
    EXPECT_FALSE(Settings::Has("name"));
    Files::WriteAll(SettingsFile(), kJson);
    Settings::Load();
    EXPECT_EQ(Settings::GetString("name"), "demo");
}

TEST_F(SettingsTest, GettersLoadLazilyAndLogAMalformedFile) {
    Files::WriteAll(SettingsFile(), kJson);
    EXPECT_EQ(Settings::GetString("name"), "demo");  // no explicit Load
    // Reset forgets the loaded tree, which makes the next getter read the file again and meet the
    // broken text.
    Settings::Reset();
    Files::WriteAll(SettingsFile(), "{oops");
    std::vector<std::string> errors;
    Log::AddListener([&](const std::string& m, const std::string&, LogType t) {
        if (t == LogType::Error)
            errors.push_back(m);
    });
    EXPECT_EQ(Settings::GetString("name", "d"), "d");
    // The getter catches the parse failure, logs it as one error and still returns the default.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("settings.json"), std::string::npos);
}
