// gzip, digests, Base64, JSON formatting and arrays, the file helpers.

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/net/HashUtil.h"
#include "framework/net/IOUtils.h"
#include "framework/net/JsonArrayHelper.h"
#include "framework/net/JsonHelper.h"
#include "framework/net/ZipUtil.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the codecs and file helpers against published digests, fixed texts, round trips and
// zlib's own reader. Text literals become byte vectors here before they go to the functions that
// take bytes. Tests that need real files create them under the fixture's temporary directory, and
// the steps of the file helper test build on one another, so their order matters. The typed JSON
// arrays work through a pair of free functions, ReadJson and WriteJson, supplied for the element
// type.
Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

class CodecsTest : public EngineFixture {
  protected:
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // its statement, so the content is on disk before the path is returned.
    std::string WriteFile(const std::string& name, const std::string& content) {
        const std::string path = TempDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(CodecsTest, GzipRoundTripsAndRejectsBadStreams) {
    std::string large;
    for (int i = 0; i < 20000; ++i) {
        large += std::to_string(i * 7919 % 1000);
    }
    // The explicit length of 3 keeps the zero bytes in the text, where a plain literal would end
    // at the first one. The empty text has to survive the round trip as well.
    for (const std::string& text :
         {std::string(), std::string("a"), std::string("\0\xff\0", 3), large}) {
        const Bytes packed = ZipUtil::GZipBytes(ToBytes(text));
        // A gzip member has a header of at least 10 bytes and a trailer of 8, even for empty
        // input.
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(packed[0], 0x1f);
        EXPECT_EQ(packed[1], 0x8b);
        EXPECT_EQ(ZipUtil::UnGZipBytes(packed), ToBytes(text)) << text.size();
    }

    // Any RFC 1952 reader decodes it: zlib's own gzip reader here.
    const Bytes packed = ZipUtil::GZipBytes(ToBytes(large));
    // The spare byte leaves room for output that is one byte too long, which then shows in the
    // comparison.
    std::vector<char> out(large.size() + 1);
    z_stream zs{};
    // 15 selects the largest window, and adding 16 makes zlib accept only the gzip format.
    ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(std::string(out.data(), zs.total_out), large);
    inflateEnd(&zs);

    // Two members in a row decode as one text.
    Bytes two = ZipUtil::GZipBytes(ToBytes("ab"));
    const Bytes second = ZipUtil::GZipBytes(ToBytes("cd"));
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(ZipUtil::UnGZipBytes(two), ToBytes("abcd"));

    Bytes cut = packed;
    // The trailer is 8 bytes long, so this leaves 3 of them and cuts the stream off inside the
    // checksum.
    cut.resize(cut.size() - 5);
    Bytes flipped = packed;
    // The last 8 bytes are the CRC followed by the length, 4 bytes each, so the sixth byte from
    // the end belongs to the CRC.
    flipped[packed.size() - 6] ^= 0x01;  // the CRC no longer matches
    // Input of no bytes is an error, unlike the packed form of an empty text.
    for (const Bytes& bad : {Bytes{}, ToBytes("plain text"), cut, flipped}) {
        EXPECT_THROW(ZipUtil::UnGZipBytes(bad), std::runtime_error) << bad.size();
    }
    // A bound on the output stops a small stream that inflates hugely.
    const Bytes zeros = ZipUtil::GZipBytes(Bytes(1 << 20, 0));
    EXPECT_THROW(ZipUtil::UnGZipBytes(zeros, 4096), std::runtime_error);
    // The bound is inclusive: output of exactly that size is accepted.
    EXPECT_EQ(ZipUtil::UnGZipBytes(zeros, 1 << 20).size(), 1u << 20);
}

TEST_F(CodecsTest, DigestsAndHexText) {
    // The text is padded on the left to 32 digits, so two bytes give 28 zeros and then 0aff.
    EXPECT_EQ(HashUtil::ToHexString(Bytes{0x0a, 0xff}), std::string(28, '0') + "0aff");
    EXPECT_EQ(HashUtil::ToHexString(Bytes{}), std::string(32, '0'));
    // Known vectors (RFC 1321, FIPS 180).
    EXPECT_EQ(HashUtil::GetMD5(ToBytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(HashUtil::GetMD5(Bytes{}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HashUtil::GetHash(std::string_view("abc")),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(HashUtil::GetHash(ToBytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const auto raw = HashUtil::ComputeMD5(ToBytes("abc"));
    EXPECT_EQ(HashUtil::ToHexString(raw), "900150983cd24fb0d6963f7d28e17f72");

    const std::string path = WriteFile("data.bin", "abc");
    EXPECT_EQ(HashUtil::GetHashOfFile(path), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(HashUtil::GetMD5OfFile(path), "900150983cd24fb0d6963f7d28e17f72");
    // A read-only file hashes too (the file is opened for reading only).
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(HashUtil::GetHashOfFile(path), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_THROW(HashUtil::GetHashOfFile(TempDir() + "/missing"), std::runtime_error);
    EXPECT_THROW(HashUtil::GetMD5OfFile(TempDir() + "/missing"), std::runtime_error);

    // A stream is hashed from its position; a file stream is closed afterwards.
    std::istringstream text("xxabc");
    // Skipping the two x characters leaves "abc", which must give the same digest as above.
    text.seekg(2);
    EXPECT_EQ(HashUtil::GetHash(text), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::ifstream file(path, std::ios::binary);
    HashUtil::GetHash(file);
    EXPECT_FALSE(file.is_open());
}

TEST_F(CodecsTest, Base64) {
    struct Case {
        std::string plain, encoded;
    };
    // One leftover byte ends in two padding characters and two leftover bytes in one. The last
    // text is six bytes of UTF-8 and therefore needs no padding.
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"f", "Zg=="},
                                           {"fo", "Zm8="},
                                           {"foo", "Zm9v"},
                                           {"foobar", "Zm9vYmFy"},
                                           {"\xe4\xbd\xa0\xe5\xa5\xbd", "5L2g5aW9"}}) {
        EXPECT_EQ(HashUtil::Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(HashUtil::Base64Decode(c.encoded), c.plain);
    }
    const std::string long_(200, 'x');
    // 200 bytes become 268 characters, well past the usual line length of MIME, and must still
    // come out as a single line.
    EXPECT_EQ(HashUtil::Base64Encode(long_).find('\n'), std::string::npos);
    // Line breaks are skipped on decoding although the encoder writes none.
    EXPECT_EQ(HashUtil::Base64Decode("Zm9v\r\nYmFy"), "foobar");
    // In order: a length that is no multiple of four, a character outside the alphabet, three
    // padding characters, data after the padding, and padding left out.
    for (const char* bad : {"Zg=", "Zm9v!A==", "Z===", "Zg==Zg==", "abc"}) {
        EXPECT_THROW(HashUtil::Base64Decode(bad), std::invalid_argument) << bad;
    }
}

TEST_F(CodecsTest, FormatJson) {
    const std::string compact = R"({"a":1,"b":[1,2]})";
    EXPECT_EQ(JsonHelper::FormatJson(compact),
              "{\n"
              "    \"a\": 1,\n"
              "    \"b\": [\n"
              "        1,\n"
              "        2\n"
              "    ]\n"
              "}");
    // The second argument limits how deep lines are broken. At 0 everything stays on one line,
    // though the space after a colon remains; at 1 the object is spread out but the array inside
    // it is not.
    EXPECT_EQ(JsonHelper::FormatJson(compact, 0), R"({"a": 1,"b": [1,2]})");
    EXPECT_EQ(JsonHelper::FormatJson(compact, 1), "{\n    \"a\": 1,\n    \"b\": [1,2]\n}");
    EXPECT_EQ(JsonHelper::INDENT_STRING, "    ");

    // Strings are copied unchanged, an escaped quote included; two backslashes end the string.
    EXPECT_EQ(JsonHelper::FormatJson(R"({"k":"{[,:]} \"q\""})", 0), R"({"k": "{[,:]} \"q\""})");
    EXPECT_EQ(JsonHelper::FormatJson(R"(["a\\",1])", 0), R"(["a\\",1])");
    EXPECT_EQ(JsonHelper::FormatJson(R"(["a\\",1])"), "[\n    \"a\\\\\",\n    1\n]");

    // A closing bracket without an opening one would take the indentation below zero, which is
    // refused.
    EXPECT_THROW(JsonHelper::FormatJson("}"), std::out_of_range);
    EXPECT_THROW(JsonHelper::FormatJson("[1]]"), std::out_of_range);
    // Beyond the indent limit an unmatched bracket does not touch the indentation.
    EXPECT_EQ(JsonHelper::FormatJson("]", -1), "]");
}

struct Item {
    std::string name;
    int count = 0;
};
// GetJsonArray<Item> uses this overload for each element. Looking a member up with [] needs it to
// be there, so each object in the test data has both fields.
void ReadJson(const rapidjson::Value& json, Item& out) {
    out.name = json["name"].GetString();
    out.count = json["count"].GetInt();
}
// The order of the keys is part of the text compared below, so name has to be written before
// count.
void WriteJson(rapidjson::Writer<rapidjson::StringBuffer>& writer, const Item& item) {
    writer.StartObject();
    writer.Key("name");
    writer.String(item.name.c_str());
    writer.Key("count");
    writer.Int(item.count);
    writer.EndObject();
}

TEST_F(CodecsTest, JsonArrays) {
    // Empty text gives no value at all, which differs from both an empty array and an error.
    EXPECT_FALSE(JsonArrayHelper::GetJsonArray<int>("").has_value());
    EXPECT_EQ(JsonArrayHelper::GetJsonArray<int>("[1, 2, 3]"), (std::vector<int>{1, 2, 3}));
    const auto items =
        JsonArrayHelper::GetJsonArray<Item>(R"([{"name":"a","count":2},{"name":"b","count":5}])");
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[1].name, "b");
    EXPECT_EQ((*items)[1].count, 5);
    // The writer wraps the elements in an object under the key "array", whereas the text read
    // above was a bare array.
    EXPECT_EQ(JsonArrayHelper::ArrayToJson(*items),
              R"({"array":[{"name":"a","count":2},{"name":"b","count":5}]})");
    EXPECT_EQ(JsonArrayHelper::ArrayToJson(std::vector<std::string>{"x"}), R"({"array":["x"]})");
    EXPECT_THROW(JsonArrayHelper::GetJsonArray<int>("[1,"), std::runtime_error);
    // A wrong element type is reported with the same exception type as malformed text.
    EXPECT_THROW(JsonArrayHelper::GetJsonArray<int>(R"(["a"])"), std::runtime_error);
}

TEST_F(CodecsTest, FileHelpers) {
    const std::string root = TempDir() + "/io";
    IOUtils::DirectoryCreate(root + "/a/b");
    IOUtils::DirectoryCreate(root + "/a/b");  // exists: nothing happens
    EXPECT_TRUE(IOUtils::DirectoryExist(root + "/a/b"));

    const std::string src = WriteFile("src.txt", "one");
    IOUtils::FileCopy(src, root + "/copy/deep/c.txt");  // creates the missing folders
    EXPECT_TRUE(IOUtils::FileExist(root + "/copy/deep/c.txt"));
    EXPECT_ANY_THROW(IOUtils::FileCopy(src, root + "/copy/deep/c.txt"));  // no overwrite

    const std::string other = WriteFile("other.txt", "two");
    IOUtils::FileMove(other, root + "/copy/deep/c.txt");  // replaces the target
    EXPECT_FALSE(IOUtils::FileExist(other));
    std::ifstream moved(root + "/copy/deep/c.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "two");

    IOUtils::DirectoryMove(root + "/copy", root + "/moved");
    EXPECT_TRUE(IOUtils::FileExist(root + "/moved/deep/c.txt"));
    // The folder a is still there from the start of the test, so the move fails instead of merging
    // into it or replacing it.
    EXPECT_ANY_THROW(IOUtils::DirectoryMove(root + "/moved", root + "/a"));

    IOUtils::FileDelete(root + "/moved/deep/c.txt");
    IOUtils::FileDelete(root + "/moved/deep/c.txt");  // gone: nothing happens
    // Deletes the whole tree, including the folders a/b and moved/deep that are still in it.
    IOUtils::DirectoryDelete(root);
    EXPECT_FALSE(IOUtils::DirectoryExist(root));

    std::filesystem::create_directories(TempDir() + "/app/resources");
    std::ofstream(TempDir() + "/app/resources/greeting.txt") << "hello";
    // The name is given without folder or extension and resolves to app/resources/greeting.txt in
    // the temporary directory.
    EXPECT_EQ(IOUtils::ReadTextFromResources("greeting"), "hello");
    // A resource that does not exist reads as empty text and raises nothing.
    EXPECT_EQ(IOUtils::ReadTextFromResources("nothing"), "");
}

}  // namespace
}  // namespace Nexil::Testing
