#include "kelu/indexer/fst.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelu::indexer {
namespace {

std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

std::string le64(std::uint64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

const std::string kHeader = le64(3) + le64(0);

std::string build(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
    FstBuilder builder;
    for (const auto& [key, value] : entries) {
        const auto inserted = builder.insert(key, value);
        EXPECT_TRUE(inserted.has_value()) << key;
    }
    return std::move(builder).finish();
}

std::uint32_t stored_checksum(const std::string& bytes) {
    std::uint32_t checksum = 0;
    for (int i = 0; i < 4; ++i)
        checksum |= std::uint32_t{static_cast<std::uint8_t>(bytes[bytes.size() - 4 + i])}
                    << (8 * i);
    return checksum;
}

TEST(FstBuilder, SmallMapsByteForByte) {
    struct Case {
        std::vector<std::pair<std::string, std::uint64_t>> entries;
        std::string before_checksum;
        std::string checksum;  // empty where not pinned down
    };
    const Case cases[] = {
        // An any node without transitions: sizes byte, count byte, state byte.
        {{},
         kHeader + bytes_of({0x00, 0x00, 0x00}) + le64(0) + le64(18),
         bytes_of({0x54, 0x6B, 0x2D, 0x0F})},
        // A one-transition node on b (code 26) to the empty final node, then a
        // next node on a (code 5).
        {{{"ab", 0}},
         kHeader + bytes_of({0x00, 0x10, 0x9A, 0xC5}) + le64(1) + le64(19),
         bytes_of({0x68, 0xC5, 0xBD, 0xBA})},
        // An any node with outputs 1 and 0, deltas 0 and 0, inputs c and b.
        {{{"ab", 0}, {"ac", 1}},
         kHeader + bytes_of({0x01, 0x00, 0x00, 0x00, 0x63, 0x62, 0x11, 0x02, 0xC5}) + le64(2) +
             le64(24),
         ""},
    };
    for (const Case& c : cases) {
        const std::string bytes = build(c.entries);
        ASSERT_EQ(bytes.size(), c.before_checksum.size() + 4);
        const std::string body = bytes.substr(0, bytes.size() - 4);
        EXPECT_EQ(body, c.before_checksum) << c.entries.size() << " keys";
        if (!c.checksum.empty()) {
            EXPECT_EQ(bytes.substr(body.size()), c.checksum);
        }
        EXPECT_EQ(stored_checksum(bytes), mask_crc32c(crc32c(body)));
    }
}

TEST(FstBuilder, Crc32cOfKnownText) {
    EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
    EXPECT_EQ(crc32c(""), 0u);
}

TEST(FstBuilder, RefusesKeysOutOfOrder) {
    FstBuilder builder;
    ASSERT_TRUE(builder.insert("b", 1));
    for (const char* key : {"b", "a", ""}) {
        const auto refused = builder.insert(key, 2);
        ASSERT_FALSE(refused.has_value()) << key;
        EXPECT_EQ(refused.error().message,
                  "key map keys must be inserted in strictly ascending byte order");
    }
    EXPECT_TRUE(builder.insert("ba", 3));
    // Bytes compare as unsigned: 0xC3 sorts after every ASCII byte.
    EXPECT_TRUE(builder.insert("\xC3", 4));
    EXPECT_FALSE(builder.insert("z", 5));
}

}  // namespace
}  // namespace kelu::indexer
