#include "kelu/platform/process.hpp"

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

}  // namespace
}  // namespace kelu
