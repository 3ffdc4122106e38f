// The one writer of ID3v2.3 and ID3v2.4 tags: frames as stored, and whole
// plain tags (the form parse_id3v2_tag reads). Every writer of tag bytes, the
// rich edits and the helpers that build tags for tests alike, goes through it.
//
// Byte sequences are held in std::string (owned) and std::string_view (views).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/id3/frame.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

// Four bytes of seven bits each: bits 21-27, 14-20, 7-13 and 0-6 of the value,
// each byte below 0x80 (the inverse of read_syncsafe_int). Bits above 27 are
// dropped, so callers keep sizes at or below 16 MiB.
std::array<char, 4> write_syncsafe_int(std::uint64_t value) noexcept;

// The stored frame: the identifier, the payload size (syncsafe for version 4,
// 32-bit big-endian otherwise), the status byte (the high byte of `flags`),
// the format byte (its low byte), then the payload.
std::string encode_frame_with_flags(std::string_view id, std::string_view body, std::uint16_t flags,
                                    std::uint8_t major_version);

// The frame record for an encoded frame, as a writer adds it to a tag.
Id3Frame make_id3_frame(std::string_view id, std::string_view body, std::uint16_t flags,
                        std::uint8_t major_version);

// Appends one frame with both flag bytes zero.
void append_id3_frame(std::string& output, std::string_view id, std::string_view payload,
                      std::uint8_t major_version);

// The complete tag of a major version (3 or 4) around a frame area (the
// encoded frames, then any padding): "ID3", the major version, revision 0,
// flags 0, the area's size syncsafe, then the area. An area larger than the
// 16 MiB a tag may hold is refused ("Rewritten tag exceeds 16 MiB").
Result<std::string> encode_id3v2_tag(std::uint8_t major_version, std::string_view frame_area);

}  // namespace kelu::id3
