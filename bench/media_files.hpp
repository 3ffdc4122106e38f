// Media files for the adapter's benchmarks, laid out by hand so that none is
// written by the code under test: a 500 KiB PNG cover and a FLAC stream of
// STREAMINFO, five comments, the cover when given and padding when asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::bench {

inline constexpr std::size_t cover_bytes = 500 * 1024;

// `value` as its `bytes` low bytes, most significant first.
inline std::string be(std::uint64_t value, int bytes) {
    std::string out(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        out[static_cast<std::size_t>(bytes - 1 - i)] = static_cast<char>(value >> (8 * i));
    return out;
}

// A 500 by 500 PNG header padded to cover_bytes.
inline std::string cover() {
    std::string png =
        "\x89PNG\r\n\x1a\n" + be(13, 4) + "IHDR" + be(500, 4) + be(500, 4) + "\x08\x02\x00\x00\x00";
    png += be(0, 4);
    png.resize(cover_bytes, '\x42');
    return png;
}

inline std::string flac_block(int type, bool last, std::string_view body) {
    return be(static_cast<std::uint64_t>(type | (last ? 0x80 : 0)), 1) + be(body.size(), 3) +
           std::string(body);
}

inline std::string flac(const std::string& picture, std::size_t padding = 0) {
    using test_support::le32;
    // 4096-sample blocks, 8 kHz, mono, 16 bits.
    const std::string streaminfo = be(4096, 2) + be(4096, 2) + be(0, 3) + be(0, 3) +
                                   be(0x01F4000F, 4) + be(0, 4) + std::string(16, '\0');
    std::string comments = le32(4) + "Kelu";
    const std::string entries[] = {"TITLE=Dancing Queen", "ARTIST=ABBA", "ALBUM=Arrival",
                                   "TRACKNUMBER=3", "KARAOKE_PROVIDER=SF"};
    comments += le32(5);
    for (const std::string& entry : entries)
        comments += le32(static_cast<std::uint32_t>(entry.size())) + entry;
    const bool picture_last = padding == 0;
    std::string out = "fLaC" + flac_block(0, false, streaminfo) +
                      flac_block(4, picture.empty() && picture_last, comments);
    if (!picture.empty()) {
        out += flac_block(6, picture_last,
                          be(3, 4) + be(9, 4) + "image/png" + be(0, 4) + be(500, 4) + be(500, 4) +
                              be(24, 4) + be(0, 4) + be(picture.size(), 4) + picture);
    }
    if (padding != 0) out += flac_block(1, true, std::string(padding, '\0'));
    return out + "\xFF\xF8" + std::string(512, '\0');
}

}  // namespace kelu::bench
