/*
 * Checks a typed key-value store that lives in memory and is kept in prefs.json under the
 * persistent data path. The first access reads the file and settles its path, Save writes the
 * values out, and Reset drops the memory so that the next access reads again. The tests use Save
 * followed by Reset to stand for a restart of the program. A file that cannot be used leads to
 * defaults and a warning, not to a failure.
 */
#include "engine/core/KeyValueStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class KeyValueStoreTest : public Nexil::Testing::EngineFixture {
  protected:
    std::string Prefs() const {
        return Files::Join(Application::persistentDataPath(), "prefs.json");
    }
};
}  // namespace

TEST_F(KeyValueStoreTest, TypedValuesWithDefaults) {
    EXPECT_EQ(KeyValueStore::GetInt("missing", 5), 5);
    KeyValueStore::SetInt("level", 3);
    KeyValueStore::SetFloat("volume", 0.25f);
    KeyValueStore::SetString("name", "zanth");
    EXPECT_EQ(KeyValueStore::GetInt("level"), 3);
    EXPECT_FLOAT_EQ(KeyValueStore::GetFloat("volume"), 0.25f);
    EXPECT_EQ(KeyValueStore::GetString("name"), "zanth");
    // Another type gives the default.
    EXPECT_EQ(KeyValueStore::GetInt("volume", -1), -1);
    EXPECT_EQ(KeyValueStore::GetString("level", "d"), "d");
    EXPECT_FLOAT_EQ(KeyValueStore::GetFloat("name", 9.0f), 9.0f);
    EXPECT_TRUE(KeyValueStore::HasKey("level"));
    KeyValueStore::DeleteKey("level");
    EXPECT_FALSE(KeyValueStore::HasKey("level"));
    KeyValueStore::DeleteAll();
    EXPECT_FALSE(KeyValueStore::HasKey("name"));
}

TEST_F(KeyValueStoreTest, SaveAndReloadKeepTypes) {
    KeyValueStore::SetInt("agreement", 1);
    KeyValueStore::SetInt("big", std::numeric_limits<int>::min());
    KeyValueStore::SetFloat("f", 0.1f);
    KeyValueStore::SetFloat("whole", 3.0f);
    KeyValueStore::SetFloat("inf", std::numeric_limits<float>::infinity());
    // The length 15 is passed because the text holds a zero byte: a string built from the bare
    // literal would stop there and lose "nul".
    KeyValueStore::SetString("agreementVersion", std::string("v2\n\"quoted\"\0nul", 15));
    KeyValueStore::SetString("unicode", "中文");
    KeyValueStore::Save();
    EXPECT_EQ(KeyValueStore::FilePath(), Prefs());
    ASSERT_TRUE(Files::Exists(Prefs()));

    KeyValueStore::Reset();
    EXPECT_EQ(KeyValueStore::GetInt("agreement"), 1);
    EXPECT_EQ(KeyValueStore::GetInt("big"), std::numeric_limits<int>::min());
    // Compared exactly, not with a tolerance: 0.1f must come back from its text form as the very
    // same float.
    EXPECT_EQ(KeyValueStore::GetFloat("f"), 0.1f);
    EXPECT_EQ(KeyValueStore::GetFloat("whole"), 3.0f);
    // The file must record the type beside the value, or 3.0 could come back as an int and this
    // would give 3 instead of the default.
    EXPECT_EQ(KeyValueStore::GetInt("whole", -7), -7);  // still a float
    EXPECT_TRUE(std::isinf(KeyValueStore::GetFloat("inf")));
    EXPECT_EQ(KeyValueStore::GetString("agreementVersion"), std::string("v2\n\"quoted\"\0nul", 15));
    EXPECT_EQ(KeyValueStore::GetString("unicode"), "中文");
}

TEST_F(KeyValueStoreTest, SaveReplacesTheFileWhole) {
    for (int i = 0; i < 200; ++i)
        KeyValueStore::SetString("key" + std::to_string(i), std::string(100, 'x'));
    KeyValueStore::Save();
    const auto bigSize = Files::ReadAll(Prefs()).size();
    KeyValueStore::DeleteAll();
    KeyValueStore::SetInt("only", 1);
    KeyValueStore::Save();
    const std::string text = Files::ReadAll(Prefs());
    // The 200 strings of 100 characters make the first file larger than 20000 bytes, so a
    // hundredth of it is a little over 200. The one int left must fit below that, which fails if
    // old content remains.
    EXPECT_LT(text.size(), bigSize / 100);
    EXPECT_EQ(text.find("key1"), std::string::npos);
    // Saving must leave no helper file beside prefs.json.
    EXPECT_EQ(Files::List(Application::persistentDataPath()),
              (std::vector<std::string>{"prefs.json"}));
    KeyValueStore::Reset();
    EXPECT_EQ(KeyValueStore::GetInt("only"), 1);
    EXPECT_FALSE(KeyValueStore::HasKey("key1"));
}

TEST_F(KeyValueStoreTest, CorruptFileWarnsAndStartsEmpty) {
    std::vector<std::string> warnings;
    Log::AddListener([&](const std::string& m, const std::string&, LogType t) {
        if (t == LogType::Warning)
            warnings.push_back(m);
    });
    for (const std::string& bad :
         {std::string("{\"values\": {\"a\": {\"int\": 1}"), std::string("\x00\xff garbage", 10),
          std::string("[1, 2]"), std::string("{\"no values\": 1}"), std::string("")}) {
        warnings.clear();
        // Reset comes before each bad file is written, so that GetInt below is a first access
        // again and reads it.
        KeyValueStore::Reset();
        Files::WriteAll(Prefs(), bad);
        EXPECT_EQ(KeyValueStore::GetInt("a", 42), 42);
        EXPECT_FALSE(KeyValueStore::HasKey("a"));
        // Two accesses have happened by now, but the file is read once, so there is one warning
        // and not two.
        EXPECT_EQ(warnings.size(), 1u);
        if (!warnings.empty()) {
            EXPECT_NE(warnings[0].find("corrupt"), std::string::npos);
        }
    }
    // And it can be saved over.
    KeyValueStore::SetInt("a", 2);
    KeyValueStore::Save();
    KeyValueStore::Reset();
    EXPECT_EQ(KeyValueStore::GetInt("a"), 2);
}

TEST_F(KeyValueStoreTest, MalformedEntriesAreSkipped) {
    // One bad entry must not cost the others: each of the three is dropped by itself and "good"
    // still loads.
    Files::WriteAll(Prefs(), R"({"format":"nexil-prefs","version":1,"values":{
        "good": {"int": 4}, "wrongType": {"int": "x"}, "unknown": {"bool": true}, "bare": 5}})");
    EXPECT_EQ(KeyValueStore::GetInt("good"), 4);
    EXPECT_FALSE(KeyValueStore::HasKey("wrongType"));
    EXPECT_FALSE(KeyValueStore::HasKey("unknown"));
    EXPECT_FALSE(KeyValueStore::HasKey("bare"));
}

TEST_F(KeyValueStoreTest, ReadOnFirstUseFromTheFolderCurrentThen) {
    // This first access already settles the path, so the folder change further down has no effect
    // on it until Reset.
    KeyValueStore::SetInt("a", 1);
    KeyValueStore::Save();
    const std::string first = KeyValueStore::FilePath();
    Application::SetPersistentDataPath(Files::Join(TempDir(), "other"));
    KeyValueStore::Save();  // still the file it was read from
    EXPECT_EQ(KeyValueStore::FilePath(), first);
    KeyValueStore::Reset();
    EXPECT_FALSE(KeyValueStore::HasKey("a"));  // the new folder has no prefs.json
    EXPECT_EQ(KeyValueStore::FilePath(), Files::Join(TempDir(), "other/prefs.json"));
}

TEST_F(KeyValueStoreTest, NoFolderMeansMemoryOnly) {
    Application::SetPersistentDataPath("");
    KeyValueStore::SetInt("a", 1);
    KeyValueStore::Save();
    EXPECT_EQ(KeyValueStore::GetInt("a"), 1);
    EXPECT_EQ(KeyValueStore::FilePath(), "");
}

TEST_F(KeyValueStoreTest, MisuseFromThreadsDoesNotCrash) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread writes a key of its own, so the last value of k3 is known to be 199
                // however the threads interleave. All of them read k0, and each saves at i = 0,
                // 50, 100 and 150.
                KeyValueStore::SetInt("k" + std::to_string(t), i);
                (void)KeyValueStore::GetInt("k0");
                if (i % 50 == 0)
                    KeyValueStore::Save();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(KeyValueStore::GetInt("k3"), 199);
}
