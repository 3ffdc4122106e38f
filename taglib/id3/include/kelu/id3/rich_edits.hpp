// The write side of the rich view: edits stated in the view's own vocabulary
// (field keys, value lists, custom names, artwork, lyrics and chapter records)
// become a new tag. Edits are compared with the view, so a repeated value
// changes nothing; they are tested against every protection the view reports;
// and they are applied by dropping the frames an edit replaces, copying every
// other frame byte for byte and appending the new frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

// The edit object: any of the 22 field keys with a text (the field's new
// single value; an empty or blank text clears it), `__values` (multi-value
// field key to value list), `__custom` (TXXX description to value list; an
// empty list removes), `__artwork` (the complete picture list), `__lyrics`
// (the complete lyrics record list), `__chapters` (the complete chapter record
// list) and `__chapterRepair` (a reviewed repair, which needs `__chapters`).
using RichTagEdits = JsonValue;

// The complete bytes of the new tag (header and frames) of the source tag's
// major version, or the first failure; nothing is produced on failure. Frames
// the edit does not touch are copied as stored, flags included; new frames
// follow them with both flag bytes zero. A tag that held chapter frames keeps
// at least its frame area's size (zero bytes fill it up), so that the audio
// behind it need not move; no other padding is written. A tag of more frames
// than the parser takes is not written ("Too many ID3 frames").
Result<std::string> apply_rich_edits(const Id3v2Tag& tag, const RichTagEdits& edits);

// Whether an `__artwork` value differs from the view's `artwork` list (JSON
// equality: member order ignored, number kinds kept apart).
bool artwork_differs_from_view(const RichTagView& view, const JsonValue& artwork);

// The first CHAP or CTOC frame, or nullptr.
const Id3Frame* next_chapter_frame(std::span<const Id3Frame> frames) noexcept;

}  // namespace kelu::id3
