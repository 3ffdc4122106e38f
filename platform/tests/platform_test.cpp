/*
 * Checks the platform functions through the one header platform.hpp: error texts, paths,
 * directories, files, line reading and clocks. Each file test works in a folder of its own, which
 * the TempDir fixture makes in SetUp, offers as dir and removes in TearDown. Links and FIFOs are
 * made by raw system calls, contents are written with write_file or a writer, and several failures
 * are compared with the whole message that system_error builds.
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

// Reads through the standard streams and not through the functions under test, so that a mistake
// in those cannot hide itself. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes a new folder for each test, as googletest builds a fresh fixture object every time, so
// that names used in one test cannot collide with those of another.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kelu-platform-XXXXXX";
        // The six X are replaced in place, which is why a writable string is passed. On failure
        // the ASSERT leaves SetUp with dir still empty, and googletest then skips the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // Also called after a test that failed, so its folder does not stay behind.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST(SystemError, NamesOperationPathAndOsErrorOnOneLine) {
    // The newline must come out as the two characters \n. The byte FF is never valid in UTF-8 and
    // becomes U+FFFD, written as EF BF BD.
    const Error e = system_error("open", "/m\nedia/\xFFx", ENOENT);
    EXPECT_EQ(e.kind, ErrorKind::Described);
    EXPECT_EQ(e.message,
              "open \"/m\\nedia/\xEF\xBF\xBDx\": No such file or directory (os error 2)");
}

TEST(JoinPath, AddsOneSlash) {
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
    // Only a slash at the end saves adding one; a backslash is an ordinary byte. The empty
    // directory below gives b and not /b, which would be a different place.
    EXPECT_EQ(join_path("a\\", "b"), "a\\/b");
    EXPECT_EQ(join_path("", "b"), "b");
}

TEST_F(TempDir, ListingReportsTypesWithoutFollowingLinks) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/song.mp3", "x"));
    ASSERT_EQ(::symlink("sub", (dir + "/to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("song.mp3", (dir + "/to-song.mp3").c_str()), 0);
    // Being neither file, directory nor link, the FIFO stands for everything that is listed as
    // Other.
    ASSERT_EQ(::mkfifo((dir + "/pipe.mp3").c_str(), 0666), 0);

    auto listing = DirectoryListing::open(dir);
    ASSERT_TRUE(listing);
    std::vector<std::pair<std::string, EntryType>> entries;
    for (;;) {
        auto entry = listing->next();
        ASSERT_TRUE(entry);
        // A good result holding no entry means the end of the directory, while a read error fails
        // the assertion above.
        if (!*entry) break;
        entries.emplace_back((*entry)->name, (*entry)->type);
    }
    // Directory order is up to the file system, so the entries are sorted to match the list below.
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<std::string, EntryType>> expected = {
        {"pipe.mp3", EntryType::Other},      {"song.mp3", EntryType::RegularFile},
        {"sub", EntryType::Directory},       {"to-song.mp3", EntryType::SymbolicLink},
        {"to-sub", EntryType::SymbolicLink},
    };
    EXPECT_EQ(entries, expected);

    EXPECT_TRUE(is_regular_file(dir + "/song.mp3"));
    // The same link that was listed as SymbolicLink counts as a regular file here, because this
    // check follows it.
    EXPECT_TRUE(is_regular_file(dir + "/to-song.mp3"));
    EXPECT_FALSE(is_regular_file(dir + "/sub"));
    EXPECT_FALSE(is_regular_file(dir + "/pipe.mp3"));
    EXPECT_FALSE(is_regular_file(dir + "/missing"));

    // Here to-sub is resolved to sub first, so its .. is dir, and to-song.mp3 found there resolves
    // to song.mp3.
    auto canonical = canonical_path(dir + "/to-sub/../to-song.mp3");
    ASSERT_TRUE(canonical);
    // Since dir may itself contain links, it is made canonical too before the comparison.
    EXPECT_EQ(*canonical, *canonical_path(dir) + "/song.mp3");
}

TEST_F(TempDir, OpeningAFileAsADirectoryFailsWithTheOsError) {
    ASSERT_TRUE(write_file(dir + "/f", ""));
    auto listing = DirectoryListing::open(dir + "/f");
    ASSERT_FALSE(listing);
    // The same builder makes the expected text, so a change of operation name, path or errno shows
    // here.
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
    // An existing directory is accepted above, but a regular file is not, whether it is the last
    // part or a parent.
    EXPECT_FALSE(create_directories(dir + "/file"));
    EXPECT_FALSE(create_directories(dir + "/file/under"));
}

TEST_F(TempDir, BufferedWriterKeepsOrderAcrossTheBufferEdge) {
    auto writer = BufferedFileWriter::create(dir + "/out", 4);
    ASSERT_TRUE(writer);
    std::string expected;
    // The buffer holds 4 bytes: the second piece runs over its edge, the third is larger than all
    // of it, and the empty one must neither fail nor add anything.
    for (const std::string piece : {"ab", "cde", "fghijk", "l", "", "mnop"}) {
        ASSERT_TRUE(writer->write(piece));
        expected += piece;
    }
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(read_whole(dir + "/out"), expected);

    ASSERT_TRUE(write_file(dir + "/out", "short"));  // truncates
    // The 16 bytes written earlier are more than these 5, so a tail left in place would be seen.
    EXPECT_EQ(read_whole(dir + "/out"), "short");
    EXPECT_FALSE(write_file(dir + "/none/out", "x"));
}

TEST(Clocks, MonotonicAndSystem) {
    const MonotonicInstant start = monotonic_now();
    EXPECT_GE(elapsed_ms(start), 0.0);
    auto now = unix_seconds();
    ASSERT_TRUE(now);
    EXPECT_GT(*now, 1600000000u);
}

TEST(Clocks, NanosecondTextIsSecondsThenNineDigits) {
    EXPECT_EQ(unix_nanoseconds_text({0, 0}), "0");
    EXPECT_EQ(unix_nanoseconds_text({0, 42}), "42");
    // Nanoseconds fill nine places behind the seconds: 1 and 5 give 1 followed by 000000005. With
    // zero seconds the 42 above stands alone, without padding.
    EXPECT_EQ(unix_nanoseconds_text({1, 5}), "1000000005");
    EXPECT_EQ(unix_nanoseconds_text({1700000000, 123456789}), "1700000000123456789");
    // Beyond 64 bits the text stays exact.
    EXPECT_EQ(unix_nanoseconds_text({18446744073709551615u, 999999999}),
              "18446744073709551615999999999");
    auto now = unix_now();
    ASSERT_TRUE(now);
    EXPECT_LT(now->nanoseconds, 1000000000u);
}

TEST_F(TempDir, LineReaderSplitsAtLfAndDropsACrBeforeIt) {
    const std::string long_line(20, 'x');
    // The cases are a CR LF end, an empty line, a CR within a line, a line longer than the small
    // buffers, and a last line without LF, whose CR stays because no LF follows it.
    ASSERT_TRUE(write_file(dir + "/lines", "a\r\n\nb\rc\n" + long_line + "\r\nlast\r"));
    // A buffer of 1 cannot hold a CR together with its LF, so the pair must be recognised across
    // two fills; 3 puts the edges elsewhere, and 8192 holds the whole file.
    for (const std::size_t buffer : {1u, 3u, 8192u}) {
        auto reader = BufferedFileReader::open(dir + "/lines", buffer);
        ASSERT_TRUE(reader);
        std::vector<std::string> lines;
        // One string serves all the calls, so read_line has to replace its contents and not add to
        // them.
        std::string line;
        for (;;) {
            auto more = reader->read_line(line);
            ASSERT_TRUE(more);
            if (!*more) break;
            lines.push_back(line);
        }
        const std::vector<std::string> expected = {"a", "", "b\rc", long_line, "last\r"};
        EXPECT_EQ(lines, expected) << buffer;
    }
    ASSERT_TRUE(write_file(dir + "/ends-with-lf", "one\n"));
    auto reader = BufferedFileReader::open(dir + "/ends-with-lf", 8192);
    ASSERT_TRUE(reader);
    std::string line;
    EXPECT_TRUE(*reader->read_line(line));
    // The final LF ends the line before it and does not begin an empty one.
    EXPECT_FALSE(*reader->read_line(line));
    EXPECT_FALSE(BufferedFileReader::open(dir + "/missing", 8192));
}

TEST_F(TempDir, ReadFileTakesOnlyRegularFilesWithinTheCap) {
    ASSERT_TRUE(write_file(dir + "/f", "12345"));
    ASSERT_EQ(::symlink("f", (dir + "/to-f").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0666), 0);
    EXPECT_EQ(read_file(dir + "/f", 5).value_or(""), "12345");
    EXPECT_EQ(read_file(dir + "/to-f", 5).value_or(""), "12345");
    // A size equal to the cap passes, as above; one byte more is an error and not a shortened
    // result.
    EXPECT_EQ(read_file(dir + "/f", 4).error().message,
              system_error("read", dir + "/f", EFBIG).message);
    EXPECT_EQ(read_file(dir, 4).error().message, system_error("read", dir, EISDIR).message);
    // A FIFO without a writer would block an ordinary open.
    EXPECT_EQ(read_file(dir + "/pipe", 4).error().message,
              system_error("read", dir + "/pipe", EINVAL).message);
    EXPECT_FALSE(read_file(dir + "/missing", 4));
}

TEST_F(TempDir, ExclusiveDirectoryIsNewWithItsMode) {
    ASSERT_TRUE(create_directory_exclusive(dir + "/new", 0700));
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mode passed to the system is reduced by the umask, which usually clears only bits that
    // 0700 does not have.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(create_directory_exclusive(dir + "/new", 0700).error().message,
              system_error("create directory", dir + "/new", EEXIST).message);
    // A dangling link is enough to occupy the name. The missing parent further down is an error
    // too, as only the last part is created.
    ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);
    EXPECT_FALSE(create_directory_exclusive(dir + "/dangling", 0700));
    EXPECT_FALSE(create_directory_exclusive(dir + "/no/parent", 0700));
}

TEST_F(TempDir, RenameReplacesTheTarget) {
    ASSERT_TRUE(write_file(dir + "/a.tmp", "new"));
    ASSERT_TRUE(write_file(dir + "/a", "old"));
    ASSERT_TRUE(rename_over(dir + "/a.tmp", dir + "/a"));
    EXPECT_EQ(read_whole(dir + "/a"), "new");
    EXPECT_FALSE(is_regular_file(dir + "/a.tmp"));
    // The source went away with the first rename, so repeating it must fail.
    EXPECT_FALSE(rename_over(dir + "/a.tmp", dir + "/a"));
}

TEST_F(TempDir, TreeRemovalRemovesLinksWithoutFollowingThem) {
    ASSERT_EQ(::mkdir((dir + "/keep").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/keep/precious", "x"));
    ASSERT_EQ(::mkdir((dir + "/tree").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir + "/tree/sub").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/tree/sub/file", "x"));
    ASSERT_EQ(::symlink("../keep", (dir + "/tree/to-keep").c_str()), 0);
    // This link and to-keep above point outside the tree, so removal must unlink them and leave
    // keep and its file untouched.
    ASSERT_EQ(::symlink("../../keep/precious", (dir + "/tree/sub/to-precious").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/tree/pipe").c_str(), 0666), 0);
    ASSERT_TRUE(remove_tree(dir + "/tree"));
    struct stat st {};
    EXPECT_NE(::lstat((dir + "/tree").c_str(), &st), 0);
    EXPECT_EQ(read_whole(dir + "/keep/precious"), "x");

    // A link given as the tree itself is removed, not its target.
    ASSERT_EQ(::symlink("keep", (dir + "/link").c_str()), 0);
    ASSERT_TRUE(remove_tree(dir + "/link"));
    // Looks for the link itself, since stat would report a link whose target had been deleted as
    // missing too.
    EXPECT_NE(::lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_EQ(read_whole(dir + "/keep/precious"), "x");
    // A path at which nothing stands is an error, not an empty success.
    EXPECT_FALSE(remove_tree(dir + "/missing"));
}

TEST(TempDirectory, ComesFromTmpdirElseTmp) {
    const char* saved = std::getenv("TMPDIR");
    // Copied before the environment is changed, because getenv's pointer may not outlive the
    // setenv calls.
    const std::string restore = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", "/some/where", 1);
    EXPECT_EQ(temp_directory(), "/some/where");
    ::setenv("TMPDIR", "", 1);
    // Set but empty gives the same fallback as not set at all, tested next.
    EXPECT_EQ(temp_directory(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(temp_directory(), "/tmp");
    // Later tests in this process see the same environment, so the old value is put back; if there
    // was none, the variable is already unset.
    if (saved != nullptr) ::setenv("TMPDIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace kelu
