// Leading ID3v2 tags that the plain parser refuses: ID3v2.2 tags, and ID3v2.3
// or 2.4 tags with unsynchronisation, an extended header, the experimental
// flag, a footer, or per-frame grouping, unsynchronisation and data length
// indicators. Normalisation turns such a tag into an ordinary Id3v2Tag and
// records each change it made in a fixed sentence; the review shows the result
// as a read-only tag view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

struct LegacyNormalization {
    // Version 3 for an ID3v2.2 source, else the source's major version; `size`
    // is the whole source tag (header, body and footer), where the audio
    // begins; `fields` holds at most "comment".
    Id3v2Tag tag;
    // One entry per frame of `tag.frames`, in the same order: the identifier as
    // the source stored it (three characters for ID3v2.2) and the notes about
    // that frame (zero to three).
    std::vector<std::string> source_frame_ids;
    std::vector<std::vector<std::string>> frame_notes;
    std::vector<std::string> notes;   // about the tag as a whole, in the order they arose
    std::string source_bytes;         // the source tag, header to footer
    std::uint8_t source_version = 0;  // 2, 3 or 4
    std::uint8_t source_flags = 0;    // the source header's flags byte
};

// The length of the whole leading tag (stored size plus 10, plus 10 more for a
// version 4 tag with a footer), or 0 when the bytes do not begin with "ID3".
// Reads at most 10 bytes. Errors: "Truncated ID3 header", "Unsupported ID3
// version/revision", "Reserved ID3 header flags", "ID3v2.2 compression has no
// standardized scheme", "Invalid ID3 syncsafe size", "ID3 tag exceeds 16 MiB".
Result<std::uint64_t> parse_legacy_header(std::string_view bytes);

// The ordinary equivalent of the tag that begins the bytes (bytes beyond its
// length are ignored), or the one message of the first fault found.
Result<LegacyNormalization> normalize_legacy_tag(std::string_view bytes);

// Undoes the unsynchronisation scheme: drops the 00 inserted after each FF.
// Errors: "Ambiguous unsynchronization escape" (FF 00 followed by a byte that
// the scheme never escapes), "Unescaped synchronization in flagged ID3 data"
// (FF followed by E0 or above).
Result<std::string> remove_unsynchronization(std::string_view bytes);

// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320).
std::uint32_t crc32_ieee(std::string_view bytes) noexcept;

// The ID3v2.3 identifier of an ID3v2.2 one ("TT2" gives "TIT2"), or none for
// an identifier without an equivalent or not three bytes long.
std::optional<std::string_view> v22_frame_id_to_v23(std::string_view id) noexcept;

// The review of a leading tag: the rich view of its normalised form with every
// edit switch off (writableFields and multiWritableFields empty, customWritable
// false, each artwork entry readOnly), followed by sourceVersion, sourceFlags,
// normalizationNotes, requiresConversion (true), artworkWritable (false), and
// sourceFrameIds and frameNormalization for the first 512 frames.
using LegacyReview = JsonValue;

inline constexpr std::size_t max_reviewed_frames = 512;

// Fails exactly when normalize_legacy_tag does, with its message.
Result<LegacyReview> review_legacy_tag(std::string_view bytes);

}  // namespace kelu::id3
