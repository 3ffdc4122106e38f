#include "kelu/platform/growable_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace kelu {
namespace {

// The byte at position i of the text the tests append: it does not repeat at a
// power-of-two distance, so a growth that lost or shifted bytes shows.
char pattern_byte(std::size_t i) {
    return static_cast<char>((i * 7919 + i / 251) % 251);
}

// Far past the first mapping and past the size from which huge pages are
// asked for, in pieces of many sizes, so that every growth happens with bytes
// in place.
TEST(GrowableBytes, KeepsEveryByteAcrossGrowth) {
    GrowableBytes bytes;
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_TRUE(bytes.view().empty());
    std::string expected;
    std::size_t piece = 1;
    while (expected.size() < (std::size_t{5} << 20)) {
        std::string text(piece, '\0');
        for (std::size_t i = 0; i < piece; ++i) text[i] = pattern_byte(expected.size() + i);
        bytes.append(text);
        expected += text;
        piece = piece * 3 % 70001 + 1;
    }
    EXPECT_GE(bytes.capacity(), bytes.size());
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes.view() == expected);
}

TEST(GrowableBytes, ResizeKeepsWhatWasWrittenAndFillsZeros) {
    GrowableBytes bytes;
    bytes.append("abc");
    // Written through data() after a reserve, then taken in by resize.
    bytes.reserve(100000);
    ASSERT_GE(bytes.capacity(), 100000u);
    bytes.data()[3] = 'd';
    bytes.resize(6);
    EXPECT_EQ(bytes.view(), std::string_view("abcd\0\0", 6));
    bytes.resize(2);
    EXPECT_EQ(bytes.view(), "ab");
    bytes.resize(4);  // the bytes written before come back
    EXPECT_EQ(bytes.view(), "abcd");
    bytes.resize(200000);  // grows; the new bytes were never written
    EXPECT_EQ(bytes.view().substr(0, 4), "abcd");
    EXPECT_EQ(bytes.view().find_first_not_of('\0', 4), std::string_view::npos);
}

TEST(GrowableBytes, MovesOwnership) {
    GrowableBytes first;
    first.append("key map");
    const char* data = first.data();
    GrowableBytes second(std::move(first));
    EXPECT_EQ(second.data(), data);
    EXPECT_EQ(second.view(), "key map");
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(first.data(), nullptr);
    GrowableBytes third;
    third.append("old");
    third = std::move(second);
    EXPECT_EQ(third.view(), "key map");
    EXPECT_EQ(second.data(), nullptr);
}

// More than the address space holds: the system refuses the mapping, and the
// bytes held stay as they were.
TEST(GrowableBytes, RefusedGrowthThrowsAndKeepsTheBytes) {
    GrowableBytes bytes;
    bytes.append("kept");
    const std::size_t capacity = bytes.capacity();
    EXPECT_THROW(bytes.reserve(std::size_t{1} << 62), std::bad_alloc);
    EXPECT_THROW(bytes.reserve(SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(bytes.view(), "kept");
    EXPECT_EQ(bytes.capacity(), capacity);
    bytes.append("!");
    EXPECT_EQ(bytes.view(), "kept!");
}

}  // namespace
}  // namespace kelu
