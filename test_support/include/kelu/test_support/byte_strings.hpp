// Integers as the bytes a file stores them in, for spelling out binary
// fixtures. Nothing here needs GoogleTest.
#pragma once

#include <cstdint>
#include <string>

namespace kelu::test_support {

std::string be16(std::uint16_t value);
std::string be32(std::uint32_t value);
std::string be64(std::uint64_t value);
std::string le16(std::uint16_t value);
std::string le24(std::uint32_t value);
std::string le32(std::uint32_t value);
std::string le64(std::uint64_t value);

}  // namespace kelu::test_support
