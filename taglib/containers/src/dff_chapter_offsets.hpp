// Chapter byte offsets in a DSDIFF file's ID3 tag point into the sound data.
// When the DSDIFF editor grows or shrinks chunks in front of the sound data,
// every stored offset must move by the same amount.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dff_spans.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// A top-level "DSD " or "DST " chunk: the position of its 4-byte id in the
// file before the edit, and its payload size. The payload spans from
// start + 12 to start + 12 + payload_size, both ends included.
struct DffSoundChunk {
    std::uint64_t start = 0;
    std::uint64_t payload_size = 0;
};

// Moves the chapter byte offsets of a new tag (the ID3 model's
// move_chapter_offsets, with its errors). Each offset must lie in a sound
// chunk's payload and moves by (new length - old length) of every span that
// ends at or before it. Errors: "DFF chapter byte offset lies outside sound
// payload", "DFF relocated offset exceeds bounds" (below 0 or above 2^32),
// "DFF chapter offset overflows" (exactly 2^32). On failure the bytes may be
// partly rewritten: callers discard them.
Status relocate_dff_chapter_offsets(std::string& tag_bytes,
                                    std::span<const DffSoundChunk> sound_chunks,
                                    std::span<const DffShift> changed_spans);

}  // namespace kelu::containers
