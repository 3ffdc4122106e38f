/*
 * Builds APEv2 tags, ID3v1 tails and TAK heads by joining strings, so each size and count is
 * worked out from the bytes joined. ape_tag wraps the output of ape_item between ape_footer
 * blocks, and tak_head chains tak_block calls, which take their checksum from crc24_bitwise.
 */
#include "kelu/test_support/ape_tags.hpp"

namespace kelu::test_support {

std::string ape_item(const ApeItemBytes& item) {
    return le32(static_cast<std::uint32_t>(item.value.size())) + le32(item.flags) + item.key +
           '\0' + item.value;
}

std::string ape_footer(std::uint32_t version, std::uint32_t size, std::uint32_t count,
                       std::uint32_t flags) {
    return "APETAGEX" + le32(version) + le32(size) + le32(count) + le32(flags) +
           std::string(8, '\0');
}

std::string ape_tag(const std::vector<ApeItemBytes>& items, std::uint32_t footer_flags) {
    std::string body;
    for (const ApeItemBytes& item : items) body += ape_item(item);
    // The size covers the items and the 32-byte footer but not the header: one item with key
    // "Title" and value "abc" takes 8 + 5 + 1 + 3 = 17 bytes, so 49 is stored in both header and
    // footer.
    const auto size = static_cast<std::uint32_t>(body.size() + 32);
    const auto count = static_cast<std::uint32_t>(items.size());
    std::string tag;
    if (footer_flags & 0x80000000u) tag = ape_footer(2000, size, count, footer_flags | 0x20000000u);
    return tag + body + ape_footer(2000, size, count, footer_flags);
}

std::string id3v1_tail(std::string_view title) {
    std::string tail = "TAG" + std::string(title.substr(0, 30));
    // Pads a short title with zeros up to the last byte, which the genre then fills to make 128.
    tail.resize(127, '\0');
    tail.push_back('\xFF');  // no genre
    return tail;
}

std::uint32_t crc24_bitwise(std::string_view bytes) {
    std::uint32_t crc = 0xB704CE;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            // Bit 24 is the bit just shifted out; the polynomial has that bit set too, so the XOR
            // also clears it.
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

std::string tak_block(std::uint8_t type, std::string_view data, bool with_crc) {
    std::string body(data);
    if (with_crc) body += le24(crc24_bitwise(data));
    return static_cast<char>(type) + le24(static_cast<std::uint32_t>(body.size())) + body;
}

std::string tak_head(std::int64_t last_frame_position, std::uint32_t last_frame_size) {
    std::string head = "tBaK" + tak_block(1, std::string(10, '\x11'), true);
    if (last_frame_position >= 0) {
        const auto position = static_cast<std::uint64_t>(last_frame_position);
        // The position takes five bytes, the low 32 bits and then bits 32 to 39: 0x100000002 gives
        // 02 00 00 00 01.
        head += tak_block(7,
                          le32(static_cast<std::uint32_t>(position)) +
                              static_cast<char>(position >> 32) + le24(last_frame_size),
                          true);
    }
    return head + tak_block(0, "", false);
}

}  // namespace kelu::test_support
