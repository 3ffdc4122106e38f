// What the content probe's tests share: the probe's answer for some bytes,
// and the tags and frames they are built of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "container_probe.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media::probe_test {

// The type's name, or the failure's text.
inline std::string probe(const std::string& bytes,
                         std::optional<std::int64_t> host_length = std::nullopt) {
    test::MemoryStream host{.data = bytes};
    const auto length = host_length ? static_cast<std::uint64_t>(*host_length) : bytes.size();
    const auto type = probe_media_file_type(host.stream(false), length);
    return type ? std::string(media_file_type_name(*type)) : type.error().message;
}

// An ID3v2 header announcing `size` bytes after it (syncsafe), then the bytes.
inline std::string id3(std::uint32_t size, char version = 4, char flags = 0) {
    std::string tag = "ID3";
    tag += {version, 0, flags};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>((size >> shift) & 0x7F));
    return tag + std::string(size, '\0');
}

inline constexpr std::string_view unrecognized = "Unrecognized audio file format";

// Streams the probe believes: two frames each.
inline const std::string mpeg_frame = test_support::mpeg_frames();
inline const std::string adts_frame = [] {
    const std::string frame = std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\0');
    return frame + frame;
}();

}  // namespace kelu::media::probe_test
