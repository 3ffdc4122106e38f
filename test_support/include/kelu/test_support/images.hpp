// The smallest pictures the picture checks read: a signature and the header
// that gives the size, nothing more. Nothing here needs GoogleTest.
#pragma once

#include <cstdint>
#include <string>

namespace kelu::test_support {

// The PNG signature and an IHDR chunk (8-bit RGB).
std::string png(std::uint32_t width, std::uint32_t height);

// Start of image, a 16-byte APP0 segment, then a baseline frame header of
// three components.
std::string jpeg(std::uint16_t width, std::uint16_t height);

}  // namespace kelu::test_support
