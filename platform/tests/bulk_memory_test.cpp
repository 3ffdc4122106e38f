/*
 * Checks the size, alignment, zero filling and move behaviour of BulkMemory for requests around
 * the edges of a granule.
 */
#include "kelu/platform/bulk_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kelu {
namespace {

TEST(BulkMemory, WholeAlignedZeroFilledGranulesThatMoveWithTheirOwner) {
    // Zero still gets a block, so the least size expected is 1; bulk_granule + 1 must round up to
    // at least two granules.
    for (const std::size_t asked : {std::size_t{0}, std::size_t{1}, bulk_granule, bulk_granule + 1}) {
        BulkMemory block(asked);
        ASSERT_NE(block.data(), nullptr);
        EXPECT_GE(block.size(), std::max<std::size_t>(asked, 1));
        EXPECT_EQ(block.size() % bulk_granule, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % bulk_granule, 0u);
        EXPECT_TRUE(std::all_of(block.data(), block.data() + block.size(),
                                [](std::byte b) { return b == std::byte{0}; }));
        // The mark in the last byte shows the rounded-up tail is usable and must survive the move
        // below.
        block.data()[block.size() - 1] = std::byte{7};

        BulkMemory moved(std::move(block));
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_EQ(block.size(), 0u);
        EXPECT_EQ(moved.data()[moved.size() - 1], std::byte{7});
        moved = BulkMemory();
        EXPECT_EQ(moved.data(), nullptr);
    }
}

}  // namespace
}  // namespace kelu
