// Chapter edits: a `__chapters` list, the complete list of chapter records the
// caller wants the tag to hold, turned into frame changes; and the CHAP or
// CTOC frame of one record.
//
// Nothing that cannot be written back faithfully is open to an edit: an entry
// equal to its source record keeps its frame untouched, protected records can
// be neither edited nor dropped, a record's kind and opaque subframes are
// fixed, byte offsets can only be kept or cleared, and new records carry
// neither byte offsets nor opaque subframes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/id3/chapters.hpp"
#include "kelu/id3/frame_edits.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

// The chapter frames to drop and the CHAP and CTOC frames to add, in the
// order of the edit list. Empty when the chapter frames stay as they are.
using ChapterEditResult = FrameEditResult;

// Applies a `__chapters` value to the tag's chapter report, writing frames
// for the tag's major version. A list equal to the report's records changes
// nothing, even when the report is not writable. Fails with the first fault.
Result<ChapterEditResult> apply_chapter_edits(const Id3v2Tag& tag, const JsonValue& edits);

// The same against a report already built (a `ChapterReport` of a tag of the
// given major version).
Result<ChapterEditResult> apply_chapter_edits(const ChapterReport& report, const JsonValue& edits,
                                              std::uint8_t major_version);

// The frame (id and body) of one edit entry. `source` is the report record
// the entry replaces, or nullptr for a new record.
Result<NewFrame> edit_chapter_record(const JsonValue& entry, const ChapterRecord* source,
                                     std::uint8_t major_version);

// Appends a TIT2 subframe holding an encoded title (encoding byte first, no
// terminator), its size in the tag version's format and both flag bytes zero.
void write_title_subframe(std::string& body, std::string_view encoded_title,
                          std::uint8_t major_version);

// Members of an edit entry; a missing member counts as null. Errors, with the
// member's key: "Chapter {key} must be a string", "Chapter {key} must be
// boolean", "Chapter {key} must be a uint32" (a number of the unsigned kind
// below 2^32: signed and floating-point numbers are refused whatever their
// value).
Result<std::string> chapter_text_member(const JsonValue& entry, std::string_view key);
Result<bool> chapter_bool_member(const JsonValue& entry, std::string_view key);
Result<std::uint32_t> chapter_uint32_member(const JsonValue& entry, std::string_view key);

}  // namespace kelu::id3
