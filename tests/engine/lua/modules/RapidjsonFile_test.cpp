/*
 * Sends JSON through real files with json.dump and json.load, and checks what they report when a
 * file cannot be opened or parsed or a value cannot be encoded. Each test has its own directory,
 * and the path of its data.json is known to C++ as path_ and to Lua as the global `path`, so
 * either side can read what the other wrote.
 */
#include "tests/engine/lua/modules/RapidjsonLuaFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class RapidjsonFile : public RapidjsonLuaFixture {
  protected:
    RapidjsonFile() {
        // The process id and test name keep tests that run in parallel processes from sharing a
        // data.json.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("rapidjson_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "data.json").string();
        lua_pushstring(L(), path_.c_str());
        lua_setglobal(L(), "path");
    }
    ~RapidjsonFile() override { std::filesystem::remove_all(dir_); }

    std::string ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void WriteFile(const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before Lua opens it.
        std::ofstream(path_, std::ios::binary) << text;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(RapidjsonFile, DumpThenLoadRoundTrips) {
    EXPECT_EQ(Run("return json.dump({a = {1, 2}, b = json.array(), s = 'x\\0y'}, path, "
                  "{pretty = true, sort_keys = true})"),
              "true");
    EXPECT_EQ(ReadFile(),
              "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": [],\n"
              "    \"s\": \"x\\u0000y\"\n}");
    // The length 3 counts x, the zero byte and y, so the embedded zero survives both directions.
    EXPECT_EQ(Run("local v = json.load(path) return json.encode(v, {sort_keys = true}), #v.s"),
              R"({"a":[1,2],"b":[],"s":"x\u0000y"}|3)");
    EXPECT_EQ(Run("return json.dump(json.null, path)"), "true");
    EXPECT_EQ(ReadFile(), "null");
}

TEST_F(RapidjsonFile, LoadReportsMissingAndInvalidFiles) {
    EXPECT_EQ(Run("return json.load(path .. '.missing')"),
              "nil|cannot open '" + path_ + ".missing': No such file or directory");
    WriteFile("{\"a\": [1, 2,]}");
    // The number is a byte offset from 0: the ']' after the trailing comma is at 12.
    EXPECT_EQ(Run("return json.load(path)"), "nil|Invalid value. (12)");
    WriteFile("");
    EXPECT_EQ(Run("return json.load(path)"), "nil|The document is empty. (0)");
}

TEST_F(RapidjsonFile, DumpFailuresLeaveTheFileAlone) {
    const std::string missing = (dir_ / "missing" / "x.json").string();
    EXPECT_EQ(Run("return json.dump({}, '" + missing + "')"),
              "nil|cannot open '" + missing + "': No such file or directory");
    // Opening a file for writing would empty it, so the old text survives only if encoding
    // succeeds before the target is touched.
    WriteFile("[1]");
    const std::string result = Run("return json.dump({print}, path)");
    EXPECT_NE(result.find("cannot encode a value of type 'function'"), std::string::npos) << result;
    EXPECT_EQ(ReadFile(), "[1]");
}

}  // namespace
