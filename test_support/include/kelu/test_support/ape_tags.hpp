// APEv2 tags and TAK streams spelled out byte for byte, so that a test states
// exactly what it feeds the readers; the CRC-24 here is a plain bitwise one,
// apart from the reader's table. Integers are little-endian. Nothing here
// needs GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test_support {

// One stored item: value size, flags, key, NUL, value.
struct ApeItemBytes {
    std::string key;
    std::string value;
    std::uint32_t flags = 0;  // bit 0 read-only, bits 1-2 the kind
};
std::string ape_item(const ApeItemBytes& item);

// A 32-byte footer or header: "APETAGEX", the four words, 8 zero bytes.
std::string ape_footer(std::uint32_t version, std::uint32_t size, std::uint32_t count,
                       std::uint32_t flags);

// A whole tag of version 2000: a header (flags | 0x20000000) when the footer
// flags have bit 31, the items, the footer.
std::string ape_tag(const std::vector<ApeItemBytes>& items,
                    std::uint32_t footer_flags = 0x80000000);

// A 128-byte ID3v1 tag holding a title.
std::string id3v1_tail(std::string_view title);

// CRC-24 of RFC 4880, bit by bit.
std::uint32_t crc24_bitwise(std::string_view bytes);

// A metadata block: header (type, 24-bit size) and data, with the CRC of the
// data appended when `with_crc`.
std::string tak_block(std::uint8_t type, std::string_view data, bool with_crc);

// "tBaK", a stream-information block of 13 bytes, optionally a last-frame
// block (position from the metadata end, size), the end block.
std::string tak_head(std::int64_t last_frame_position = -1, std::uint32_t last_frame_size = 0);

}  // namespace kelu::test_support
