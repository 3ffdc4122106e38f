/*
 * Changes a file through ReadWriteFile and looks at the result with read_whole, a plain stream, so
 * a mistake in the class's own reads cannot hide one in its writes. A second test checks the
 * messages for paths that must not open.
 */
#include "kelu/platform/read_write_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "kelu/platform/files.hpp"
#include "kelu/platform/system_error.hpp"
#include "temp_dir.hpp"

namespace kelu {
namespace {

using ReadWriteFileTest = TempDir;

TEST_F(ReadWriteFileTest, WritesReadsAndResizesInPlace) {
    const std::string path = dir + "/staged.flac";
    ASSERT_TRUE(write_file(path, "0123456789"));
    const auto file = ReadWriteFile::open(path);
    ASSERT_TRUE(file) << file.error().message;

    ASSERT_TRUE(file->write_at(2, std::string_view("ab")));
    // The file ends at 10, so bytes 10 and 11 become zeros and the size is 12 + 3 = 15.
    ASSERT_TRUE(file->write_at(12, std::string_view("end")));  // past the end: a zero gap
    EXPECT_EQ(file->size().value_or(0), 15u);
    EXPECT_EQ(read_whole(path), std::string("01ab456789\0\0end", 15));

    std::string middle(4, '#');
    ASSERT_EQ(file->read_at(1, middle).value_or(0), 4u);
    EXPECT_EQ(middle, "1ab4");

    ASSERT_TRUE(file->set_size(4));
    EXPECT_EQ(file->size().value_or(0), 4u);
    // Growing again must show zeros, not the "45" that stood there before the cut to 4.
    ASSERT_TRUE(file->set_size(6));
    EXPECT_EQ(read_whole(path), std::string("01ab\0\0", 6));
}

TEST_F(ReadWriteFileTest, KeepsOnlyRegularFilesAndNeverBlocks) {
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0777), 0);
    struct Refusal {
        std::string path;
        Error expected;
    };
    // A directory cannot be opened for writing, so the system's own EISDIR is expected; for the
    // pipe the text carries no OS error.
    const Refusal refusals[] = {
        {dir + "/pipe", file_error("read", dir + "/pipe", "Not a regular file")},
        {dir + "/folder", system_error("open", dir + "/folder", EISDIR)},
        {dir + "/missing", system_error("open", dir + "/missing", ENOENT)},
    };
    for (const Refusal& refusal : refusals) {
        const auto file = ReadWriteFile::open(refusal.path);
        ASSERT_FALSE(file) << refusal.path;
        EXPECT_EQ(file.error().message, refusal.expected.message);
    }
}

}  // namespace
}  // namespace kelu
