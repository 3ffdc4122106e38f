// Ogg streams built by hand for the tests: pages as the format lays them out
// (the checksum left zero, which no reader here looks at), packets laced over
// them as an encoder laces them, and the header packets of each kind. Nothing
// is taken from the code under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "media_file_type.hpp"

namespace kelu::media::ogg_test {

inline constexpr std::uint8_t continued_packet = 0x01;
inline constexpr std::uint8_t first_page = 0x02;
inline constexpr std::uint8_t last_page = 0x04;

struct Page {
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> lacing;
    std::string data;
    std::uint32_t serial = 1;
    std::uint32_t sequence = 0;
};

inline std::string page_bytes(const Page& page) {
    std::string out = "OggS";
    out += '\0';
    out += static_cast<char>(page.flags);
    out += test_support::le64(0) + test_support::le32(page.serial) +
           test_support::le32(page.sequence) + test_support::le32(0);
    out += static_cast<char>(page.lacing.size());
    for (const std::uint8_t value : page.lacing) out += static_cast<char>(value);
    return out + page.data;
}

inline std::string stream_of(const std::vector<Page>& pages) {
    std::string out;
    for (const Page& page : pages) out += page_bytes(page);
    return out;
}

// The packets laced over pages of at most `segments` lacing values (1-255):
// 255s and then the rest of each packet (0 when its size is a multiple of
// 255), a page that begins inside a packet flagged continued. The first page
// is flagged first of its stream; `last` flags the last page last.
inline std::vector<Page> paginate(const std::vector<std::string>& packets, std::size_t segments,
                                  std::uint32_t serial = 1, bool last = false) {
    std::vector<Page> pages;
    Page page{first_page, {}, {}, serial, 0};
    bool inside = false;
    const auto close = [&] {
        pages.push_back(page);
        page = Page{static_cast<std::uint8_t>(inside ? continued_packet : 0),
                    {},
                    {},
                    serial,
                    static_cast<std::uint32_t>(pages.size())};
    };
    for (const std::string& packet : packets) {
        std::size_t at = 0;
        for (bool done = false; !done;) {
            if (page.lacing.size() == segments) close();
            const std::size_t value = std::min<std::size_t>(255, packet.size() - at);
            page.lacing.push_back(static_cast<std::uint8_t>(value));
            page.data += packet.substr(at, value);
            at += value;
            done = value < 255;
            inside = !done;
        }
    }
    if (!page.lacing.empty()) pages.push_back(page);
    if (last && !pages.empty()) pages.back().flags |= last_page;
    return pages;
}

// The packets as encoders write them: each but the last two (the audio) on
// pages of its own, of at most `segments` lacing values each, the audio after
// them and the last page flagged last.
inline std::vector<Page> encoder_pages(const std::vector<std::string>& packets,
                                       std::size_t segments) {
    std::vector<Page> pages;
    const auto add = [&pages](std::vector<Page> more) {
        for (Page& page : more) {
            if (!pages.empty()) page.flags &= static_cast<std::uint8_t>(~first_page);
            page.sequence = static_cast<std::uint32_t>(pages.size());
            pages.push_back(page);
        }
    };
    for (std::size_t i = 0; i + 2 < packets.size(); ++i) add(paginate({packets[i]}, segments));
    add(paginate({packets.end() - 2, packets.end()}, 255, 1, true));
    return pages;
}

// A comment block: vendor, count, then each entry with its length.
inline std::string comment_block(const std::vector<std::string>& entries,
                                 std::string_view vendor = "kelu test") {
    std::string out = test_support::le32(static_cast<std::uint32_t>(vendor.size())) +
                      std::string(vendor) +
                      test_support::le32(static_cast<std::uint32_t>(entries.size()));
    for (const std::string& entry : entries)
        out += test_support::le32(static_cast<std::uint32_t>(entry.size())) + entry;
    return out;
}

// A picture comment: a FLAC picture structure of a PNG in Base64.
inline std::string picture_comment(std::string_view data) {
    const std::string mime = "image/png";
    const std::string picture =
        test_support::be32(3) + test_support::be32(static_cast<std::uint32_t>(mime.size())) + mime +
        test_support::be32(0) + std::string(16, '\0') +
        test_support::be32(static_cast<std::uint32_t>(data.size())) + std::string(data);
    return "METADATA_BLOCK_PICTURE=" + base64_encode(picture);
}

// The header packets of a stream of the kind, its comment packet holding
// `block`: identification, comment and, for Vorbis, setup.
inline std::vector<std::string> header_packets(MediaFileType type, const std::string& block) {
    switch (type) {
        case MediaFileType::Opus:
            return {"OpusHead" + std::string("\x01\x01\x38\x01\x80\xBB\0\0\0\0\0", 11),
                    "OpusTags" + block};
        case MediaFileType::Speex:
            return {"Speex   " + std::string(72, '\x01'), block};
        default:
            return {"\x01vorbis" + std::string(23, '\x02'), "\x03vorbis" + block + "\x01",
                    "\x05vorbis" + std::string(300, '\x05')};
    }
}

}  // namespace kelu::media::ogg_test
