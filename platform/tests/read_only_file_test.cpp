#include "kelu/platform/read_only_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "kelu/platform.hpp"

namespace kelu {
namespace {

class ReadOnlyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kelu-read-only-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(ReadOnlyFileTest, ReadsBoundedPiecesFromWhereItIsPositioned) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
    ASSERT_TRUE(write_file(dir + "/f", bytes));

    auto file = ReadOnlyFile::open(dir + "/f");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->size(), bytes.size());
    EXPECT_EQ(file->read_up_to(10), bytes.substr(0, 10));
    EXPECT_EQ(file->read_up_to(150000), bytes.substr(10, 150000));
    EXPECT_EQ(file->read_up_to(1 << 30), bytes.substr(150010));  // the end comes first
    EXPECT_EQ(file->read_up_to(5), "");
    ASSERT_TRUE(file->seek(bytes.size() - 128));
    EXPECT_EQ(file->read_up_to(128), bytes.substr(bytes.size() - 128));
    ASSERT_TRUE(file->seek(bytes.size() + 5));
    EXPECT_EQ(file->read_up_to(128), "");
    EXPECT_EQ(file->read_up_to(0), "");
}

TEST_F(ReadOnlyFileTest, FailuresNameTheOperationAndPath) {
    const auto missing = ReadOnlyFile::open(dir + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "open \"" + dir + "/missing\": No such file or directory (os error 2)");
    EXPECT_EQ(missing.error().kind, ErrorKind::Described);

    auto folder = ReadOnlyFile::open(dir);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->size(), 0u);
    const auto read = folder->read_up_to(10);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read \"" + dir + "\": Is a directory (os error 21)");
}

TEST_F(ReadOnlyFileTest, DevicesHaveNoRecordedLength) {
    auto zero = ReadOnlyFile::open("/dev/zero");
    if (!zero) GTEST_SKIP() << "no /dev/zero";
    EXPECT_EQ(zero->size(), 0u);
    EXPECT_EQ(zero->read_up_to(3), std::string(3, '\0'));
}

}  // namespace
}  // namespace kelu
