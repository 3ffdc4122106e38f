// One frame of an ID3v2.3 or ID3v2.4 tag, and the integer and frame-header
// encodings every ID3 reader and writer shares.
//
// Byte sequences are held in std::string (owned) and std::string_view (views).
#pragma once

#include <array>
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

// The inverse: bits 21-27, 14-20, 7-13 and 0-6 of the value, each byte below
// 0x80. Bits above 27 are dropped, so callers keep sizes at or below 16 MiB.
std::array<char, 4> write_syncsafe_int(std::uint64_t value) noexcept;

// The stored frame: the identifier, the payload size (syncsafe for version 4,
// 32-bit big-endian otherwise), the status byte (the high byte of `flags`),
// the format byte (its low byte), then the payload.
std::string encode_frame_with_flags(std::string_view id, std::string_view body, std::uint16_t flags,
                                    std::uint8_t major_version);

// The frame record for an encoded frame, as a writer adds it to a tag.
Id3Frame make_id3_frame(std::string_view id, std::string_view body, std::uint16_t flags,
                        std::uint8_t major_version);

}  // namespace kelu::id3
