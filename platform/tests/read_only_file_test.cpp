/*
 * Exercises ReadOnlyFile and MappedFile on real files in a temporary directory made for each test.
 * A file is written with write_file, opened, and then either read at chosen offsets or mapped. The
 * tests cover what may be opened, how reads end at the end of the file, who owns the handle after
 * a move, and what happens when a mapped file shrinks. Refusals are mostly compared by their full
 * message, so the wording is part of what is held fixed.
 */
#include "kelu/platform/read_only_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kelu/platform/directory.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/mapped_file.hpp"
#include "kelu/test_support/unreadable_inputs.hpp"
#include "temp_dir.hpp"

namespace kelu {
namespace {

using ReadOnlyFileTest = TempDir;

TEST_F(ReadOnlyFileTest, KeepsOnlyRegularFilesAndNeverBlocks) {
    ASSERT_TRUE(write_file(dir + "/song.mp3", "12345"));
    // The target is relative, so it resolves inside dir. The size 5 expected below is the song's;
    // the link's own text is 8 bytes long.
    ASSERT_EQ(::symlink("song.mp3", (dir + "/to-song.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.mp3").c_str()), 0);
    const test_support::UnreadableInputs unreadable(
        dir, test_support::UnreadableInputs::Reader::ThisProcess);
    ASSERT_TRUE(unreadable.made());

    const auto song = ReadOnlyFile::open(dir + "/song.mp3");
    ASSERT_TRUE(song);
    EXPECT_TRUE(song->valid());
    EXPECT_EQ(song->size(), 5u);
    EXPECT_EQ(song->path(), dir + "/song.mp3");
    const auto link = ReadOnlyFile::open(dir + "/to-song.mp3");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->size(), 5u);

    // Each is refused at once (a FIFO without a writer would hold an ordinary
    // open until one comes), by path and, where it stands in the directory,
    // by name in it.
    const auto directory = Directory::open(dir);
    ASSERT_TRUE(directory);
    for (const auto& input : unreadable.inputs()) {
        SCOPED_TRACE(input.what);
        const auto by_path = ReadOnlyFile::open(input.path);
        ASSERT_FALSE(by_path);
        EXPECT_EQ(by_path.error().message, input.error);
        EXPECT_EQ(by_path.error().kind, ErrorKind::Described);
        // The slash in the prefix keeps out a sibling whose name merely begins like dir. The
        // substr then skips dir and that slash, leaving a name relative to the directory.
        if (!input.path.starts_with(dir + "/")) continue;
        const auto by_name = ReadOnlyFile::open_in(*directory, input.path.substr(dir.size() + 1));
        ASSERT_FALSE(by_name);
        EXPECT_EQ(by_name.error().message, input.error);
    }
    EXPECT_EQ(ReadOnlyFile::open("/dev/null").error().message,
              "read \"/dev/null\": Not a regular file");
    // By path the link is followed, so the device behind it is what gets refused, yet the message
    // names the path that was asked for.
    EXPECT_EQ(ReadOnlyFile::open(dir + "/zero.mp3").error().message,
              "read \"" + dir + "/zero.mp3\": Not a regular file");
    // In a directory a link is not followed, to a device or anywhere else.
    EXPECT_EQ(ReadOnlyFile::open_in(*directory, "zero.mp3").error().message,
              system_error("open", dir + "/zero.mp3", ELOOP).message);
}

TEST_F(ReadOnlyFileTest, ReadsAtAnyOffsetUpToTheEnd) {
    ASSERT_TRUE(write_file(dir + "/short", "0123456789"));
    const auto file = ReadOnlyFile::open(dir + "/short");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10u);
    struct Case {
        std::uint64_t offset;
        std::size_t room;
        std::string expected;
    };
    // The largest offset does not fit a signed 64-bit file offset, and adding the room to it wraps
    // around (maximum + 8 gives 7). It must still count as past the end: zero bytes and no error.
    const Case cases[] = {
        {0, 4, "0123"},
        {6, 4, "6789"},  // exactly to the end
        {8, 16, "89"},   // fewer at the end
        {0, 64, "0123456789"},
        {3, 0, ""},
        {10, 8, ""},  // at the end
        {11, 8, ""},  // past it
        {std::uint64_t{1} << 62, 8, ""},
        {std::numeric_limits<std::uint64_t>::max(), 8, ""},
    };
    for (const Case& c : cases) {
        // The '#' filling shows whether a short read touches the room it did not need: at offset 8
        // with room 16 the count is 2, "89" comes first and 14 '#' must remain.
        std::string buffer(c.room, '#');
        const auto count = file->read_at(c.offset, buffer);
        ASSERT_TRUE(count) << c.offset << ": " << count.error().message;
        EXPECT_EQ(buffer.substr(0, *count), c.expected) << c.offset;
        EXPECT_EQ(buffer.substr(*count), std::string(c.room - *count, '#')) << c.offset;
    }
    // Positional reads share no position: the same read gives the same bytes.
    std::string again(3, '\0');
    ASSERT_EQ(file->read_at(2, again).value_or(0), 3u);
    ASSERT_EQ(file->read_at(2, again).value_or(0), 3u);
    EXPECT_EQ(again, "234");
}

TEST_F(ReadOnlyFileTest, ReadsALargeFileWholeAndFailsOnceMovedAway) {
    std::string bytes(300000, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 breaks that (byte 0 is 0, byte 256
    // is 1), so a piece landing 256 bytes off would be noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(write_file(dir + "/large", bytes));
    auto file = ReadOnlyFile::open(dir + "/large");
    ASSERT_TRUE(file);
    // One byte more room than the file has, so the count shows that the read stops at the end of
    // the file and not at a full buffer.
    std::string whole(bytes.size() + 1, '\0');
    ASSERT_EQ(file->read_at(0, whole).value_or(0), bytes.size());
    whole.resize(bytes.size());
    EXPECT_EQ(whole, bytes);

    const ReadOnlyFile taken = std::move(*file);
    EXPECT_TRUE(taken.valid());
    EXPECT_FALSE(file->valid());
    char one = 0;
    // Reading through the moved-from object must fail with EBADF, which is 9 on Linux. A count of
    // zero would look like the end of the file.
    const auto failed = file->read_at(0, std::span(&one, 1));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("read ")) << failed.error().message;
    EXPECT_TRUE(failed.error().message.ends_with("(os error 9)")) << failed.error().message;
    EXPECT_EQ(taken.read_at(299999, std::span(&one, 1)).value_or(0), 1u);
    EXPECT_EQ(one, bytes.back());
}

TEST_F(ReadOnlyFileTest, AMappedFileHoldsTheBytesTheFileHeldWhenOpened) {
    ASSERT_TRUE(write_file(dir + "/keys.fst", "mapped bytes"));
    ASSERT_TRUE(write_file(dir + "/empty.fst", ""));
    auto file = ReadOnlyFile::open(dir + "/keys.fst");
    ASSERT_TRUE(file);
    auto mapped = MappedFile::map(*file, "shrunk\n");
    ASSERT_TRUE(mapped);
    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes(), "mapped bytes");
    auto empty = ReadOnlyFile::open(dir + "/empty.fst");
    ASSERT_TRUE(empty);
    // mmap itself refuses a length of zero, so an empty file needs its own handling to succeed
    // with an empty view.
    auto none = MappedFile::map(*empty, "shrunk\n");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->bytes().empty());
}

TEST_F(ReadOnlyFileTest, AMappedFileCutShortEndsTheProcessWithItsReport) {
    const std::string bytes(3 * 4096, 'k');
    ASSERT_TRUE(write_file(dir + "/keys.fst", bytes));
    auto file = ReadOnlyFile::open(dir + "/keys.fst");
    ASSERT_TRUE(file);
    auto mapped = MappedFile::map(*file, "Error: keys.fst shrank\n");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes().substr(0, 4), "kkkk");
    const auto read_last_byte = [&] {
        // The mapping stays tied to the file it was made from, so the cut has to happen in that
        // file; a new file renamed over the path would leave the mapped bytes readable.
        ASSERT_TRUE(write_file(dir + "/keys.fst", ""));  // truncates the file in place
        // With the length at 0, the page of the last byte lies wholly past the end of the file and
        // touching it raises SIGBUS. Storing into a volatile keeps the read from being optimised
        // away.
        volatile char last = mapped->bytes().back();
        (void)last;
    };
    // The statement runs in a child process, so the test goes on after the exit. ExitedWithCode(1)
    // would not accept a death by the signal itself, and the file stays truncated for the steps
    // below.
    EXPECT_EXIT(read_last_byte(), ::testing::ExitedWithCode(1), "^Error: keys.fst shrank\n$");
    // Another mapping of the same file, taken and released, leaves the first guarded.
    {
        // Its report text differs from the first one, so the last check would notice if it had
        // taken the first one's place.
        auto again = MappedFile::map(*file, "again\n");
        ASSERT_TRUE(again);
    }
    EXPECT_EXIT(read_last_byte(), ::testing::ExitedWithCode(1), "^Error: keys.fst shrank\n$");
}

}  // namespace
}  // namespace kelu
