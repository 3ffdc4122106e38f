// One frame of an ID3v2.3 or ID3v2.4 tag, and the syncsafe integers every
// ID3 reader shares (kelu/id3/tag_encoder.hpp writes them).
//
// Byte sequences are held in std::string (owned) and std::string_view (views).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/result.hpp"

namespace kelu::id3 {

inline constexpr std::size_t frame_header_size = 10;

// A frame as stored. `raw` is the whole frame, its 10-byte header (identifier,
// size in the tag version's format, status flags, format flags) followed by the
// payload; the payload is not kept a second time but read from `raw` through
// body(). The flag bytes repeat header bytes 8 and 9. A frame whose flag bytes
// are not both zero counts as flagged.
struct Id3Frame {
    std::string id;  // four characters, each A-Z or 0-9
    std::string raw;
    std::uint8_t status_flags = 0;
    std::uint8_t format_flags = 0;

    // The payload: the bytes after the frame header.
    std::string_view body() const noexcept {
        return raw.size() < frame_header_size ? std::string_view{}
                                              : std::string_view(raw).substr(frame_header_size);
    }
    bool flagged() const noexcept { return status_flags != 0 || format_flags != 0; }

    bool operator==(const Id3Frame&) const = default;
};

// Four bytes of seven bits each, most significant first (28 bits in all).
// Fails with "Invalid ID3 syncsafe size" unless given exactly four bytes each
// below 0x80.
Result<std::uint32_t> read_syncsafe_int(std::string_view bytes);

}  // namespace kelu::id3
