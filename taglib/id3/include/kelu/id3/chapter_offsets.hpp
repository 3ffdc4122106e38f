// Chapter byte offsets in an ID3 tag (the start and end offset fields of its
// CHAP frames) point into the file that holds the tag. When an editor moves
// the bytes they point at, every stored offset must move with them: this
// rewrites the offset fields of every CHAP frame of a new tag in place, each
// by the mapping the editor gives, and refuses every tag whose chapter frames
// it cannot read with certainty. Nothing else in the tag changes: not its
// length, not the times, not any other byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kelu/result.hpp"

namespace kelu::id3 {

// What a stored offset becomes, or why it cannot move.
using ChapterOffsetMove = std::function<Result<std::uint32_t>(std::uint32_t offset)>;

// Each stored offset other than 0xFFFFFFFF (no offset) is given to `move`,
// frame by frame, the start offset before the end offset, and its result
// stored in its place. Errors: "Cannot relocate flagged chapter data",
// "Cannot relocate truncated chapter data", the error of `move`, "Relocated
// chapter offset collides with ignore sentinel" (an offset moved to
// 0xFFFFFFFF), and the tag, element id, frame and subframe reading errors.
// On failure the bytes may be partly rewritten: callers discard them.
Status move_chapter_offsets(std::string& tag_bytes, const ChapterOffsetMove& move);

}  // namespace kelu::id3
