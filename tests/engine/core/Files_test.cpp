/*
 * Runs the file helpers against real files in the test's temporary folder, and the path helpers on
 * plain strings. Failures come in two styles: ReadAll, WriteAtomic and Remove throw
 * std::runtime_error, while TryReadAll returns nullopt. A missing path is no error for Remove,
 * RemoveAll or List.
 */
#include "engine/core/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {
class FilesTest : public Nexil::Testing::EngineFixture {
  protected:
    std::string P(const std::string& rel) const { return Files::Join(TempDir(), rel); }
};
}  // namespace

TEST_F(FilesTest, WriteAllCreatesParentsAndReadAllIsBinarySafe) {
    // Six bytes with a zero, a newline and 0xff, so reading that stops at a zero or translates
    // text would change them.
    const std::string data("a\0b\nc\xff", 6);
    Files::WriteAll(P("x/y/z.bin"), data);
    EXPECT_TRUE(Files::Exists(P("x/y/z.bin")));
    EXPECT_TRUE(Files::IsDirectory(P("x/y")));
    EXPECT_FALSE(Files::IsDirectory(P("x/y/z.bin")));
    EXPECT_EQ(Files::ReadAll(P("x/y/z.bin")), data);
    EXPECT_EQ(Files::TryReadAll(P("x/y/z.bin")), data);
    Files::WriteAll(P("empty"), "");
    EXPECT_EQ(Files::ReadAll(P("empty")), "");
}

TEST_F(FilesTest, ReadFailuresNameThePath) {
    EXPECT_EQ(Files::TryReadAll(P("missing")), std::nullopt);
    // A folder counts as unreadable, just like a missing file.
    EXPECT_EQ(Files::TryReadAll(TempDir()), std::nullopt);
    // Caught by hand because the message has to be inspected for the path, not just the exception
    // type.
    try {
        Files::ReadAll(P("missing"));
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(P("missing")), std::string::npos);
    }
    EXPECT_THROW(Files::ReadAll(TempDir()), std::runtime_error);
}

TEST_F(FilesTest, WriteAtomicReplacesWholeAndLeavesNoTempFile) {
    const std::string path = P("store/prefs.json");
    Files::WriteAtomic(path, std::string(10000, 'a'));
    // Shorter than the 10000 bytes before it, so writing over the old file without cutting it
    // would leave a tail of 'a'.
    Files::WriteAtomic(path, "short");
    EXPECT_EQ(Files::ReadAll(path), "short");
    EXPECT_EQ(Files::List(P("store")), (std::vector<std::string>{"prefs.json"}));
}

TEST_F(FilesTest, WriteAtomicFailureLeavesOldContentsAndNoTempFile) {
    const std::string path = P("target");
    Files::CreateDirectories(path);  // a non-empty folder cannot be renamed over
    Files::WriteAll(Files::Join(path, "keep"), "x");
    EXPECT_THROW(Files::WriteAtomic(path, "new"), std::runtime_error);
    // The test never creates "persistent", so the fixture must have put it there. A leftover
    // temporary file would show up as a third entry.
    EXPECT_EQ(Files::List(TempDir()), (std::vector<std::string>{"persistent", "target"}));
    EXPECT_EQ(Files::ReadAll(Files::Join(path, "keep")), "x");

    if (::geteuid() != 0) {  // root ignores permissions
        Files::CreateDirectories(P("ro"));
        // The file stays writable by its owner; only its folder is locked. Writing in place would
        // succeed, so the throw shows that WriteAtomic needs to create a new entry in the folder.
        // The mode is put back afterwards so the folder can be changed again.
        Files::WriteAll(P("ro/file"), "old");
        ::chmod(P("ro").c_str(), 0555);
        EXPECT_THROW(Files::WriteAtomic(P("ro/file"), "new"), std::runtime_error);
        ::chmod(P("ro").c_str(), 0755);
        EXPECT_EQ(Files::ReadAll(P("ro/file")), "old");
        EXPECT_EQ(Files::List(P("ro")), (std::vector<std::string>{"file"}));
    }
}

TEST_F(FilesTest, RemoveAndRemoveAll) {
    Files::WriteAll(P("d/a"), "1");
    Files::WriteAll(P("d/s/b"), "2");
    EXPECT_NO_THROW(Files::Remove(P("nothing")));
    EXPECT_NO_THROW(Files::RemoveAll(P("nothing")));
    EXPECT_THROW(Files::Remove(P("d")), std::runtime_error);  // not empty
    Files::Remove(P("d/a"));
    EXPECT_FALSE(Files::Exists(P("d/a")));
    Files::RemoveAll(P("d"));
    EXPECT_FALSE(Files::Exists(P("d")));
}

TEST_F(FilesTest, ListIsSortedAndRelative) {
    Files::WriteAll(P("l/b.txt"), "");
    Files::WriteAll(P("l/a.txt"), "");
    Files::WriteAll(P("l/sub/c.txt"), "");
    EXPECT_EQ(Files::List(P("l")), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(Files::List(P("l"), true),
              (std::vector<std::string>{"a.txt", "b.txt", "sub", "sub/c.txt"}));
    // A missing folder lists as empty, so callers cannot tell it from one with no entries.
    EXPECT_TRUE(Files::List(P("missing")).empty());
}

TEST_F(FilesTest, PathHelpers) {
    EXPECT_EQ(Files::Join("a", "b"), "a/b");
    EXPECT_EQ(Files::Join("a/", "b"), "a/b");
    EXPECT_EQ(Files::Join("a/", "/b"), "a/b");
    // An empty part adds no slash, so "b" does not turn into the absolute path "/b".
    EXPECT_EQ(Files::Join("", "b"), "b");
    EXPECT_EQ(Files::Join("a", ""), "a");
    EXPECT_EQ(Files::FileName("x/y/bootstrap.lua.txt"), "bootstrap.lua.txt");
    EXPECT_EQ(Files::FileName("plain"), "plain");
    EXPECT_EQ(Files::Extension("x/y/bootstrap.lua.txt"), ".txt");
    // A dot in a folder name does not count, and neither does one that begins the file name.
    EXPECT_EQ(Files::Extension("x.d/file"), "");
    EXPECT_EQ(Files::Extension(".hidden"), "");
    EXPECT_EQ(Files::WithoutExtension("x/y/bootstrap.lua.txt"), "x/y/bootstrap.lua");
    EXPECT_EQ(Files::WithoutExtension("x.d/file"), "x.d/file");
}
