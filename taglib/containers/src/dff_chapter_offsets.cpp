/*
 * Moves each chapter offset that id3::move_chapter_offsets passes to the callback from its
 * position in the old file to the one in the new file. relocated_offset first requires the old
 * offset to lie in a sound payload, then adds up the size changes of the spans before it.
 */
#include "dff_chapter_offsets.hpp"

#include <limits>

#include "kelu/id3/chapter_offsets.hpp"

namespace kelu::containers {
namespace {

constexpr std::int64_t offset_limit = std::int64_t{1} << 32;
constexpr const char* out_of_bounds = "DFF relocated offset exceeds bounds";

bool in_sound_payload(std::uint64_t offset, std::span<const DffSoundChunk> sound_chunks) {
    for (const DffSoundChunk& chunk : sound_chunks) {
        if (chunk.start > std::numeric_limits<std::uint64_t>::max() - dff_chunk_header_size)
            continue;
        const std::uint64_t first = chunk.start + dff_chunk_header_size;
        // Compares by subtraction, so first + payload_size is not formed and cannot wrap. A start
        // of 100 with 50 payload bytes accepts 112 to 162.
        if (offset >= first && offset - first <= chunk.payload_size) return true;
    }
    return false;
}

// The offset moved by the size change of every span that ends at or before
// it, in signed 64 bits: shrinking spans may move it below zero, which no
// file position can be.
Result<std::uint32_t> relocated_offset(std::uint32_t offset,
                                       std::span<const DffSoundChunk> sound_chunks,
                                       std::span<const DffShift> changed_spans) {
    if (!in_sound_payload(offset, sound_chunks)) {
        return fail("DFF chapter byte offset lies outside sound payload");
    }
    std::int64_t value = offset;
    for (const DffShift& span : changed_spans) {
        // Tests the old offset, not the moved value, as spans are positions in the old file. For
        // offset 1000, a span at 100 that grows from 50 to 80 bytes counts (100 <= 950) and adds
        // 30.
        if (span.old_length > offset || span.offset > offset - span.old_length) continue;
        // Here old_length is at most the offset, below 2^32.
        if (span.new_length >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail(out_of_bounds);
        }
        const std::int64_t delta =
            static_cast<std::int64_t>(span.new_length) - static_cast<std::int64_t>(span.old_length);
        if (__builtin_add_overflow(value, delta, &value)) return fail(out_of_bounds);
    }
    // The range is checked only after the last span, so that a growth and a shrink may cancel out.
    if (value < 0 || value > offset_limit) return fail(out_of_bounds);
    if (value == offset_limit) return fail("DFF chapter offset overflows");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

Status relocate_dff_chapter_offsets(std::string& tag_bytes,
                                    std::span<const DffSoundChunk> sound_chunks,
                                    std::span<const DffShift> changed_spans) {
    return id3::move_chapter_offsets(tag_bytes, [&](std::uint32_t offset) {
        return relocated_offset(offset, sound_chunks, changed_spans);
    });
}

}  // namespace kelu::containers
