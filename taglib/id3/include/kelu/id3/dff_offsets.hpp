// Chapter byte offsets in a DSDIFF file's ID3 tag point into the sound data.
// When the DSDIFF editor grows or shrinks chunks in front of the sound data,
// every stored offset must move by the same amount; this rewrites the offset
// fields of every CHAP frame of the new tag in place and refuses every tag
// whose chapter frames it cannot read with certainty. Nothing else in the tag
// changes: not its length, not the times, not any other byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kelu/result.hpp"

namespace kelu::id3 {

// A top-level "DSD " or "DST " chunk: the position of its 4-byte id in the
// file before the edit, and its payload size. The payload spans from
// start + 12 to start + 12 + payload_size, both ends included.
struct DffSoundChunk {
    std::uint64_t start = 0;
    std::uint64_t payload_size = 0;
};

// A planned replacement of bytes of the file before the edit.
struct DffChangedSpan {
    std::uint64_t start = 0;
    std::uint64_t old_length = 0;
    std::uint64_t new_length = 0;
};

// Each offset other than 0xFFFFFFFF must lie in a sound chunk's payload and
// moves by (new length - old length) of every span that ends at or before
// it. Errors: "Cannot relocate flagged chapter data", "Cannot relocate
// truncated chapter data", "DFF chapter byte offset lies outside sound
// payload", "DFF relocated offset exceeds bounds" (below 0 or above 2^32),
// "DFF chapter offset overflows" (exactly 2^32), "Relocated chapter offset
// collides with ignore sentinel", and the tag, element id, frame and subframe
// reading errors. On failure the bytes may be partly rewritten: callers
// discard them.
Status relocate_dff_chapter_offsets(std::string& tag_bytes,
                                    std::span<const DffSoundChunk> sound_chunks,
                                    std::span<const DffChangedSpan> changed_spans);

}  // namespace kelu::id3
