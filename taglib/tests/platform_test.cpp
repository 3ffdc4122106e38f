/*
 * Runs the platform layer against the real file system and clocks. Tests that touch files share a
 * fixture that makes a fresh directory before each test and removes it afterwards, and they build
 * their paths from its member. One test fixes the exact wording of system_error, which others then
 * use to build the messages they expect.
 */
#include "kelu/platform.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace kelu {
namespace {

// A file that cannot be opened reads as empty text, just like an empty file.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inside this class a bare TempDir names the class itself, so the gtest function needs its full
// qualification.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        std::string pattern = ::testing::TempDir() + "kelu-platform-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // The quotes keep a path with spaces as one argument. rm deletes the links themselves, not
    // their targets.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST(SystemError, NamesOperationPathAndOsErrorOnOneLine) {
    // The line feed must come out escaped, and the byte FF, never valid in UTF-8, as U+FFFD.
    const Error e = system_error("open", "/m\nedia/\xFFx", ENOENT);
    EXPECT_EQ(e.kind, ErrorKind::Described);
    EXPECT_EQ(e.message,
              "open \"/m\\nedia/\xEF\xBF\xBDx\": No such file or directory (os error 2)");
}

TEST(JoinPath, AddsOneSlash) {
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
    // A backslash is an ordinary character here, so the slash is still added.
    EXPECT_EQ(join_path("a\\", "b"), "a\\/b");
}

TEST_F(TempDir, ListingReportsTypesWithoutFollowingLinks) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/song.mp3", "x"));
    ASSERT_EQ(::symlink("sub", (dir + "/to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("song.mp3", (dir + "/to-song.mp3").c_str()), 0);
    // The .mp3 name shows that the type comes from the file system, not the extension.
    ASSERT_EQ(::mkfifo((dir + "/pipe.mp3").c_str(), 0666), 0);

    auto listing = DirectoryListing::open(dir);
    ASSERT_TRUE(listing);
    std::vector<std::pair<std::string, EntryType>> entries;
    for (;;) {
        auto entry = listing->next();
        ASSERT_TRUE(entry);
        // Two layers: a failed result is a read error, while an empty optional inside a good one
        // marks the end.
        if (!*entry) break;
        entries.emplace_back((*entry)->name, (*entry)->type);
    }
    // Directory order is unspecified, so both sides are compared sorted.
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<std::string, EntryType>> expected = {
        {"pipe.mp3", EntryType::Other},      {"song.mp3", EntryType::RegularFile},
        {"sub", EntryType::Directory},       {"to-song.mp3", EntryType::SymbolicLink},
        {"to-sub", EntryType::SymbolicLink},
    };
    EXPECT_EQ(entries, expected);

    EXPECT_TRUE(is_regular_file(dir + "/song.mp3"));
    // Unlike the listing, this follows links.
    EXPECT_TRUE(is_regular_file(dir + "/to-song.mp3"));
    EXPECT_FALSE(is_regular_file(dir + "/sub"));
    EXPECT_FALSE(is_regular_file(dir + "/pipe.mp3"));
    EXPECT_FALSE(is_regular_file(dir + "/missing"));

    auto canonical = canonical_path(dir + "/to-sub/../to-song.mp3");
    ASSERT_TRUE(canonical);
    // The temporary directory's own path may contain links, so the expected prefix is made
    // canonical too.
    EXPECT_EQ(*canonical, *canonical_path(dir) + "/song.mp3");
}

TEST_F(TempDir, OpeningAFileAsADirectoryFailsWithTheOsError) {
    ASSERT_TRUE(write_file(dir + "/f", ""));
    auto listing = DirectoryListing::open(dir + "/f");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().message, system_error("open directory", dir + "/f", ENOTDIR).message);
    auto missing = canonical_path(dir + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, system_error("canonicalize", dir + "/none", ENOENT).message);
}

TEST_F(TempDir, CreatesDirectoriesWithParents) {
    ASSERT_TRUE(create_directories(dir + "/a/b/c"));
    ASSERT_TRUE(create_directories(dir + "/a/b/c/"));  // existing is fine
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(write_file(dir + "/file", "x"));
    EXPECT_FALSE(create_directories(dir + "/file"));
    // A regular file blocks creation both as the final name and as a parent.
    EXPECT_FALSE(create_directories(dir + "/file/under"));
}

TEST_F(TempDir, BufferedWriterKeepsOrderAcrossTheBufferEdge) {
    // With a size of 4, "cde" crosses the edge after "ab", and "fghijk" is larger than the whole
    // buffer.
    auto writer = BufferedFileWriter::create(dir + "/out", 4);
    ASSERT_TRUE(writer);
    std::string expected;
    for (const std::string piece : {"ab", "cde", "fghijk", "l", "", "mnop"}) {
        ASSERT_TRUE(writer->write(piece));
        expected += piece;
    }
    // Without the flush, the last bytes could still be in the buffer when the file is read.
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(read_whole(dir + "/out"), expected);

    // Without truncation, the 16 bytes already there would leave "shortfghijklmnop".
    ASSERT_TRUE(write_file(dir + "/out", "short"));  // truncates
    EXPECT_EQ(read_whole(dir + "/out"), "short");
    EXPECT_FALSE(write_file(dir + "/none/out", "x"));
}

TEST(Clocks, MonotonicAndSystem) {
    const MonotonicInstant start = monotonic_now();
    // Two readings may be equal, so zero is allowed.
    EXPECT_GE(elapsed_ms(start), 0.0);
    auto now = unix_seconds();
    ASSERT_TRUE(now);
    EXPECT_GT(*now, 1600000000u);
}

}  // namespace
}  // namespace kelu
