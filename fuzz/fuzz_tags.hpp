// Tags for the fuzz targets: input that begins with "ID3" is a tag as it
// stands; any other input describes frames (an id chosen from the frames the
// view reads, a flag choice, a length and the payload) that are written into
// a tag of version 3 or 4.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/id3/frame.hpp"

namespace kelu::id3::fuzz {

inline constexpr std::array<std::string_view, 16> fuzz_frame_ids = {
    "TIT2", "TPE1", "TYER", "COMM", "TXXX", "APIC", "USLT", "SYLT",
    "CHAP", "CTOC", "TPE2", "TCOM", "TIT3", "TLAN", "PRIV", "TDRC",
};

inline std::string tag_from_description(std::string_view input) {
    const int version = input.empty() || (input[0] & 1) ? 4 : 3;
    std::size_t pos = input.empty() ? 0 : 1;
    std::string area;
    while (pos + 4 <= input.size()) {
        const auto selector = static_cast<unsigned char>(input[pos]);
        const auto flags = static_cast<unsigned char>(input[pos + 1]);
        std::size_t length = static_cast<unsigned char>(input[pos + 2]) << 8 |
                             static_cast<unsigned char>(input[pos + 3]);
        pos += 4;
        length = std::min(length, input.size() - pos);
        const std::string_view body = input.substr(pos, length);
        pos += length;
        // Primary frames may not be flagged, or the whole tag is refused.
        const std::string_view id = fuzz_frame_ids[selector % fuzz_frame_ids.size()];
        const bool primary =
            id == "TIT2" || id == "TPE1" || id == "TYER" || id == "COMM" || id == "TDRC";
        const std::uint16_t flag_word = (flags & 1) && !primary ? 0x0040 : 0;
        area += encode_frame_with_flags(id, body, flag_word, static_cast<std::uint8_t>(version));
    }
    std::string tag = "ID3";
    tag.push_back(static_cast<char>(version));
    tag.append(2, '\0');
    const auto size = write_syncsafe_int(area.size());
    tag.append(size.data(), size.size());
    return tag + area;
}

inline std::string tag_from_input(std::string_view input) {
    return input.starts_with("ID3") ? std::string(input) : tag_from_description(input);
}

}  // namespace kelu::id3::fuzz
