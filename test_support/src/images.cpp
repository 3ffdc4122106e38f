/*
 * Builds just the leading bytes of PNG and JPEG images, enough to carry a width and a height.
 */
#include "kelu/test_support/images.hpp"

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test_support {

using namespace std::literals;

std::string png(std::uint32_t width, std::uint32_t height) {
    return "\x89PNG\r\n\x1A\n"s + be32(13) + "IHDR" + be32(width) + be32(height) +
           "\x08\x02\0\0\0"s;
}

std::string jpeg(std::uint16_t width, std::uint16_t height) {
    // Height comes before width here, the reverse of the PNG header.
    return "\xFF\xD8\xFF\xE0\0\x10"s + "JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s + "\xFF\xC0\0\x11\x08"s +
           be16(height) + be16(width) + "\x03\x01\x22\0\x02\x11\x01\x03\x11\x01"s;
}

}  // namespace kelu::test_support
