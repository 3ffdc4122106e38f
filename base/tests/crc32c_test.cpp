#include "kelu/crc32c.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace kelu {
namespace {

std::string bytes_from(int first, int step, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>(first + step * static_cast<int>(i)));
    return bytes;
}

// The check value of the algorithm and the published iSCSI test vectors.
TEST(Crc32c, GivesTheKnownCheckValues) {
    const struct {
        std::string bytes;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
        {bytes_from(0, 1, 32), 0x46DD794Eu},
        {bytes_from(31, -1, 32), 0x113FDB5Cu},
    };
    for (const auto& c : cases) EXPECT_EQ(crc32c(c.bytes), c.crc) << c.bytes.size() << " bytes";
}

// One bit at a time, straight from the polynomial.
std::uint32_t crc32c_bit_by_bit(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0u);
    }
    return ~crc;
}

// Every split between the eight-byte steps and the bytes left over.
TEST(Crc32c, AgreesWithTheBitwiseDefinitionAtEveryLength) {
    const std::string bytes = bytes_from(0x5A, 37, 70);
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
            const std::string_view part = std::string_view(bytes).substr(start, length);
            EXPECT_EQ(crc32c(part), crc32c_bit_by_bit(part)) << start << "+" << length;
        }
    }
}

}  // namespace
}  // namespace kelu
