// Chapters of a tag: the CHAP (one chapter) and CTOC (table of contents)
// frames as JSON records, and the check that the records form a sound graph.
// The chapter edits and the chapter repair start from the same report and
// reuse the element id rule, the frame readers and the graph check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

inline constexpr std::size_t max_chapter_records = 512;
inline constexpr std::size_t max_chapter_id_bytes = 255;
inline constexpr std::size_t max_toc_children = 255;
inline constexpr std::size_t max_chapter_subframes = 256;
inline constexpr std::size_t max_chapter_title_bytes = 65536;
inline constexpr std::size_t chapter_timing_size = 16;  // start, end time; start, end offset
inline constexpr std::uint32_t chapter_offset_unused = 0xFFFFFFFF;
inline constexpr std::uint8_t toc_top_level = 0x02;
inline constexpr std::uint8_t toc_ordered = 0x01;

// True for the ids "CHAP" and "CTOC".
bool is_chapter_frame_id(std::string_view id) noexcept;

// One record per chapter frame.
// CHAP: `sourceIndex`, `readOnly` false, `elementId`, `kind` "chapter",
// `startTime`, `endTime`, `startOffset`, `endOffset` (null when unused),
// `title`, `titlePresent`, `extraFrames`.
// CTOC: `sourceIndex`, `readOnly` false, `elementId`, `kind` "toc",
// `topLevel`, `ordered`, `children`, `title`, `titlePresent`, `extraFrames`.
// Protected (a frame that cannot be read whole): `sourceIndex`, `kind`,
// `readOnly` true, `reason`.
// Element ids are read as ISO-8859-1, one character per stored byte.
// `extraFrames` is the Base64 of every subframe but the title, whole and in
// stored order, followed by the zero padding that ends the frame.
using ChapterRecord = JsonValue;

// `records` (the first 512 chapter frames), `writable` (at most 512 chapter
// frames and a sound graph), `limited` (more than 512), `recordCount` (all
// chapter frames), `reason` (the graph check's failure, or the empty text).
using ChapterReport = JsonValue;

// Never fails.
ChapterReport chapter_records_report(const Id3v2Tag& tag);

// The full record of a CHAP or CTOC frame at `source_index` in a tag of the
// given major version (3 or 4), or the first failure met.
Result<ChapterRecord> parse_chapter_frame(const Id3Frame& frame, std::uint64_t source_index,
                                          std::uint8_t major_version);

// The subframe area of a chapter frame: the title subframe decoded, the rest
// kept as stored.
struct ChapterSubframes {
    std::string title;  // empty when there is no TIT2
    bool title_present = false;
    std::string opaque;  // other subframes whole, then the trailing zero padding
};

Result<ChapterSubframes> parse_chapter_subframes(std::string_view bytes,
                                                 std::uint8_t major_version);

// Reads one element id up to its terminating 0x00 from the front of `cursor`,
// checks it with check_chapter_id and moves the cursor past the 0x00. Returns
// the id as text. Errors: "Unterminated chapter ID" and the id rule's.
Result<std::string> read_terminated_chapter_id(std::string_view& cursor);

// The element id rule: the id's ISO-8859-1 bytes, else "Chapter IDs must use
// Latin-1 bytes" (a character above U+00FF) or "Chapter IDs need 1–255
// non-NUL bytes", tested in that order.
Result<std::string> check_chapter_id(std::string_view text);

// The chapter graph check over a list of records: unique valid ids and at
// most one top-level table, then every table's children (1 to 255 distinct
// ids of records of the list, never the top-level table), then no cycle.
// Returns the first failure.
Status validate_chapter_graph(std::span<const JsonValue> records);

}  // namespace kelu::id3
