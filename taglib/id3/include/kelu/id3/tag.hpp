// Parsing of plain ID3v2.3 and ID3v2.4 tags: version 2.3 or 2.4, revision 0 and
// no header flags (so no unsynchronisation, extended header, footer or
// experimental flag). Frames keep their bytes untouched; only the primary text
// frames are decoded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kelu/id3/frame.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

inline constexpr std::size_t tag_header_size = 10;
inline constexpr std::uint32_t max_tag_size = 16 * 1024 * 1024;  // stored size, header excluded
inline constexpr std::size_t max_frames = 65536;

struct Id3v2Tag {
    std::uint8_t version = 4;  // 3 or 4; 4 when the input held no tag
    std::uint64_t size = 0;  // the whole tag with its header, where the audio begins; 0 for no tag
    std::vector<Id3Frame> frames;  // in file order
    // The primary fields, in the order a frame first supplied each: title
    // (TIT2), artist (TPE1), album (TALB), year (TDRC or TYER), track (TRCK),
    // genre (TCON) and comment (COMM with an empty descriptor), each a JSON text
    // trimmed of white space. A later frame of the same key replaces the value
    // in place.
    JsonValue fields = JsonValue::object();
};

// The total length of the tag that begins the bytes (stored size plus 10), or
// 0 when no tag begins there. Reads at most 10 bytes. Errors: "Truncated ID3
// header", "Unsupported ID3 version", "ID3 header flags are unsupported;
// original file was preserved", "Invalid ID3 syncsafe size", "ID3 tag exceeds
// the 16 MiB limit".
Result<std::uint64_t> read_id3v2_header(std::string_view bytes);

// The tag at the start of the bytes (bytes after it are ignored); input without
// a tag gives the empty tag. Beyond the header's errors: "Truncated ID3 tag",
// "Nonzero ID3 padding", "Truncated ID3 frame header", "Invalid ID3 frame
// identifier", "Invalid or truncated ID3 frame", "Too many ID3 frames",
// "Flagged editable ID3 frames are unsupported; original file was preserved",
// and the text codec's errors for a primary frame that does not decode.
Result<Id3v2Tag> parse_id3v2_tag(std::string_view bytes);

}  // namespace kelu::id3
