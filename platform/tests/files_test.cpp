/*
 * Checks reading, writing, renaming and clean-up of files in a temporary folder. Contents are
 * written and read back, while many refusals are compared by their whole message, which pins the
 * operation, the path and the reason together. The inputs sit at edges: the buffer size, the size
 * cap, entries that are not regular files, and names that almost have the form of a temporary
 * file.
 */
#include "kelu/platform/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelu/test_support/unreadable_inputs.hpp"
#include "temp_dir.hpp"

namespace kelu {
namespace {

TEST_F(TempDir, BufferedWriterKeepsOrderAcrossTheBufferEdge) {
    auto writer = BufferedFileWriter::create(dir + "/out", 4);
    ASSERT_TRUE(writer);
    std::string expected;
    // With a buffer of 4, ab fits, cde crosses the edge at 5 bytes in all, fghijk is longer than
    // the whole buffer, and the empty piece must change nothing.
    for (const std::string piece : {"ab", "cde", "fghijk", "l", "", "mnop"}) {
        ASSERT_TRUE(writer->write(piece));
        expected += piece;
    }
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(read_whole(dir + "/out"), expected);

    ASSERT_TRUE(write_file(dir + "/out", "short"));  // truncates
    // The file held 16 bytes before, so any left behind the new 5 would show.
    EXPECT_EQ(read_whole(dir + "/out"), "short");
    EXPECT_FALSE(write_file(dir + "/none/out", "x"));
}

TEST_F(TempDir, ReadFileTakesOnlyRegularFilesWithinTheCap) {
    ASSERT_TRUE(write_file(dir + "/f", "12345"));
    ASSERT_EQ(::symlink("f", (dir + "/to-f").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0666), 0);
    // The cap is the largest size accepted: the 5 bytes pass at 5 and are refused at 4.
    EXPECT_EQ(read_file(dir + "/f", 5).value_or(""), "12345");
    EXPECT_EQ(read_file(dir + "/to-f", 5).value_or(""), "12345");
    EXPECT_EQ(read_file(dir + "/f", 4).error().message,
              system_error("read", dir + "/f", EFBIG).message);
    EXPECT_EQ(read_file(dir, 4).error().message, system_error("read", dir, EISDIR).message);
    // A FIFO without a writer would block an ordinary open.
    EXPECT_EQ(read_file(dir + "/pipe", 4).error().message,
              "read \"" + dir + "/pipe\": Not a regular file");
    EXPECT_FALSE(read_file(dir + "/missing", 4));
}

TEST_F(TempDir, ReadFileUpToStopsAtItsBoundAndReadsOnlyRegularFiles) {
    std::string bytes(200000, '\0');
    // Without the i / 256 the bytes would repeat every 256; with it each run of 256 is shifted by
    // one from the last, so a block skipped or read twice shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 256);
    ASSERT_TRUE(write_file(dir + "/f", bytes));
    for (const std::size_t bound :
         {std::size_t{0}, std::size_t{4}, bytes.size() - 1, bytes.size(), bytes.size() + 1}) {
        // A file longer than the bound is cut to it, where read_file refuses it. A bound one past
        // the end gives the whole file.
        EXPECT_EQ(read_file_up_to(dir + "/f", bound).value_or("-"), bytes.substr(0, bound))
            << bound;
    }
    const test_support::UnreadableInputs unreadable(
        dir, test_support::UnreadableInputs::Reader::ThisProcess);
    ASSERT_TRUE(unreadable.made());
    for (const auto& input : unreadable.inputs()) {
        // Both readers have to refuse the same input with the same message.
        EXPECT_EQ(read_file_up_to(input.path, 64).error().message, input.error) << input.what;
        EXPECT_EQ(read_file(input.path, 64).error().message, input.error) << input.what;
    }
}

TEST_F(TempDir, RenameReplacesTheTarget) {
    ASSERT_TRUE(write_file(dir + "/a.tmp", "new"));
    ASSERT_TRUE(write_file(dir + "/a", "old"));
    ASSERT_TRUE(rename_over(dir + "/a.tmp", dir + "/a"));
    EXPECT_EQ(read_whole(dir + "/a"), "new");
    EXPECT_FALSE(is_regular_file(dir + "/a.tmp"));
    // The first rename moved the source away, so a second one has nothing to move.
    EXPECT_FALSE(rename_over(dir + "/a.tmp", dir + "/a"));
}

TEST_F(TempDir, OnlyTheTemporaryFilesOfEndedProcessesAreRemoved) {
    // No process has an id above 2^22, the largest pid_max Linux allows.
    const std::string gone = "4194305";
    const std::string live = std::to_string(::getpid());
    // A name is accepted only as a dot, a final name, a dot, a process id, a dash, a counter and
    // .tmp. The numbers are bounded too: 18446744073709551615 is the largest 64-bit counter and
    // one more is refused, while 2147483648 is one past the largest signed 32-bit id.
    const std::vector<std::pair<std::string, bool>> files = {
        {".a.tsv." + gone + "-0.tmp", true},
        {".b.fst." + gone + "-18446744073709551615.tmp", true},
        {".a.tsv." + live + "-3.tmp", false},  // this process's own
        {".a.tsv.1-0.tmp", false},             // init's
        {".c.txt." + gone + "-0.tmp", false},  // no final name asked for
        {"a.tsv." + gone + "-0.tmp", false},
        {".a.tsv." + gone + "-0.tmp.old", false},
        {".a.tsv." + gone + ".tmp", false},
        {".a.tsv.-0.tmp", false},
        {".a.tsv." + gone + "-.tmp", false},
        {".a.tsv.0" + gone + "-0.tmp", false},  // numbers as the writer never writes them
        {".a.tsv.+" + gone + "-0.tmp", false},
        {".a.tsv." + gone + "-01.tmp", false},
        {".a.tsv." + gone + "--1.tmp", false},
        {".a.tsv.0-0.tmp", false},
        {".a.tsv.2147483648-0.tmp", false},  // beyond any process id
        {".a.tsv." + gone + "-18446744073709551616.tmp", false},
    };
    for (const auto& [name, removed] : files) ASSERT_TRUE(write_file(dir + "/" + name, "x"));
    // What is not a regular file stays, whatever its name.
    ASSERT_EQ(::mkdir((dir + "/.a.tsv." + gone + "-1.tmp").c_str(), 0777), 0);
    // This name has the full form, and its target exists as a regular file, so a type check that
    // followed the link would wrongly remove it.
    ASSERT_EQ(::symlink(".a.tsv.1-0.tmp", (dir + "/.a.tsv." + gone + "-2.tmp").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/.b.fst." + gone + "-3.tmp").c_str(), 0666), 0);

    const std::array<std::string_view, 2> final_names = {"a.tsv", "b.fst"};
    ASSERT_TRUE(remove_abandoned_temporaries(dir, final_names));
    // All of these were made as regular files, so one that no longer is has been removed.
    for (const auto& [name, removed] : files)
        EXPECT_EQ(is_regular_file(dir + "/" + name), !removed) << name;
    for (const std::string& name :
         {".a.tsv." + gone + "-1.tmp", ".a.tsv." + gone + "-2.tmp", ".b.fst." + gone + "-3.tmp"}) {
        struct stat st {};
        // Only the presence of the name is asked for, without following the link; is_regular_file
        // would be false for the folder and the FIFO even where they stayed.
        EXPECT_EQ(::lstat((dir + "/" + name).c_str(), &st), 0) << name;
    }
    EXPECT_FALSE(remove_abandoned_temporaries(dir + "/missing", final_names));
}

}  // namespace
}  // namespace kelu
