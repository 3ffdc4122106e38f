#include "kelu/platform/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelu {
namespace {

TEST(MemoryAdvice, LeavesWhatTheMemoryHoldsOnAnyRange) {
    // Ranges that start and end inside pages, one within a page, an empty one.
    std::vector<unsigned char> bytes(3 << 20);
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(7));
    const std::vector<unsigned char> kept = bytes;
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {3, bytes.size() - 10}, {100, 50}, {0, 0}};
    for (const auto& [offset, size] : ranges) {
        prefer_large_pages(bytes.data() + offset, size);
        fault_in_pages(bytes.data() + offset, size);
    }
    EXPECT_EQ(bytes, kept);
}

TEST(ProcessExists, UntilTheProcessHasEndedAndBeenWaitedFor) {
    EXPECT_TRUE(process_exists(::getpid()));
    EXPECT_TRUE(process_exists(1));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // Ended, but not waited for yet: it still holds its id.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(process_exists(child));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(process_exists(child));
    // Above 2^22, the largest pid_max Linux allows; and ids that name no one process.
    for (const std::int64_t none :
         {std::int64_t{4194305}, std::int64_t{1} << 40, std::int64_t{0}, std::int64_t{-1}})
        EXPECT_FALSE(process_exists(none)) << none;
}

}  // namespace
}  // namespace kelu
