/*
 * Turns integers into byte strings of a fixed width, mostly through the append helpers of
 * kelu/bytes.hpp.
 */
#include "kelu/test_support/byte_strings.hpp"

#include "kelu/bytes.hpp"

namespace kelu::test_support {

std::string be16(std::uint16_t value) {
    // Two chars in braces pick the initializer-list constructor, so a zero byte is kept: 0x0041
    // gives 00 41.
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string be32(std::uint32_t value) {
    std::string out;
    append_be32(out, value);
    return out;
}

std::string be64(std::uint64_t value) {
    std::string out;
    append_be64(out, value);
    return out;
}

std::string le16(std::uint16_t value) {
    std::string out;
    append_le(out, value, 2);
    return out;
}

std::string le24(std::uint32_t value) {
    std::string out;
    // The last argument is the width in bytes, so the top byte of value has no place in the
    // result.
    append_le(out, value, 3);
    return out;
}

std::string le32(std::uint32_t value) {
    std::string out;
    append_le(out, value, 4);
    return out;
}

std::string le64(std::uint64_t value) {
    std::string out;
    append_le(out, value, 8);
    return out;
}

}  // namespace kelu::test_support
