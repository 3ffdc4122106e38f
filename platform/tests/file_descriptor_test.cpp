/*
 * Checks who owns a descriptor through construction, moves, release and reset, by asking the
 * system whether the number is still open. Both ends of a pipe are used, so that one can replace
 * the other.
 */
#include "kelu/platform/file_descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace kelu {
namespace {

// F_GETFD only reads flags, so it changes nothing and fails on a closed number. The answer is only
// good until something else is opened, as the system hands out freed numbers again.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Two fresh descriptors, the ends of a pipe.
std::pair<int, int> two_descriptors() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    return {ends[0], ends[1]};
}

TEST(FileDescriptor, ClosesWhatItOwnsExactlyOnce) {
    const auto [a, b] = two_descriptors();
    {
        FileDescriptor first(a);
        EXPECT_TRUE(first.valid());
        EXPECT_EQ(first.get(), a);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(first.get(), -1);
        EXPECT_EQ(second.get(), a);
        {
            const FileDescriptor gone(std::move(first));  // owns nothing, closes nothing
        }
        // Neither the emptied first nor gone, already destroyed, has closed it.
        EXPECT_TRUE(is_open(a));

        FileDescriptor third(b);
        third = std::move(second);  // closes b, takes a
        EXPECT_FALSE(is_open(b));
        EXPECT_EQ(third.get(), a);
        FileDescriptor& same = third;
        third = std::move(same);  // a self-move keeps it
        EXPECT_TRUE(is_open(a));
    }
    EXPECT_FALSE(is_open(a));
}

TEST(FileDescriptor, ReleaseGivesUpAndResetReplaces) {
    const auto [a, b] = two_descriptors();
    FileDescriptor held(a);
    EXPECT_EQ(held.release(), a);
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(is_open(a));

    held.reset(a);
    held.reset(a);  // the same descriptor again is kept, not closed
    EXPECT_TRUE(is_open(a));
    held.reset(b);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(held.get(), b);
    held.reset();
    EXPECT_FALSE(is_open(b));
    EXPECT_FALSE(held.valid());

    EXPECT_FALSE(FileDescriptor().valid());
    // Another negative number also counts as none and reads back as -1.
    EXPECT_FALSE(FileDescriptor(-5).valid());
    EXPECT_EQ(FileDescriptor(-5).get(), -1);
}

}  // namespace
}  // namespace kelu
