/*
 * Corrects the absolute file offsets stored in CHAP frames when other parts of a DFF file change
 * size. The tag is parsed to find the offsets, and new values are written over the old ones in the
 * same buffer, so its length stays the same. An offset in use must lie in the payload of a sound
 * chunk, or the relocation fails.
 */
#include "kelu/id3/dff_offsets.hpp"

#include <limits>

#include "kelu/bytes.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/tag.hpp"

namespace kelu::id3 {
namespace {

constexpr std::uint64_t chunk_header_size = 12;
constexpr std::int64_t offset_limit = std::int64_t{1} << 32;
constexpr const char* out_of_bounds = "DFF relocated offset exceeds bounds";

// A chunk at 100 with 50 payload bytes accepts the offsets 112 to 162, so a position just past the
// last byte still counts. Comparing the difference with the size avoids a sum that could wrap.
bool in_sound_payload(std::uint64_t offset, std::span<const DffSoundChunk> sound_chunks) {
    for (const DffSoundChunk& chunk : sound_chunks) {
        if (chunk.start > std::numeric_limits<std::uint64_t>::max() - chunk_header_size) continue;
        const std::uint64_t first = chunk.start + chunk_header_size;
        if (offset >= first && offset - first <= chunk.payload_size) return true;
    }
    return false;
}

// The offset moved by the size change of every span that ends at or before
// it, in signed 64 bits: shrinking spans may move it below zero, which no
// file position can be.
Result<std::uint32_t> relocated_offset(std::uint32_t offset,
                                       std::span<const DffSoundChunk> sound_chunks,
                                       std::span<const DffChangedSpan> changed_spans) {
    if (!in_sound_payload(offset, sound_chunks)) {
        return fail("DFF chapter byte offset lies outside sound payload");
    }
    std::int64_t value = offset;
    for (const DffChangedSpan& span : changed_spans) {
        // Spans are compared with the original offset, not the running `value`. For the offset
        // 1000, a span at 100 that grows from 50 to 80 bytes gives 1030, while a span at 980 of
        // length 50 ends at 1030 and is skipped.
        if (span.old_length > offset || span.start > offset - span.old_length) continue;
        // Here old_length is at most the offset, below 2^32.
        if (span.new_length >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail(out_of_bounds);
        }
        const std::int64_t delta =
            static_cast<std::int64_t>(span.new_length) - static_cast<std::int64_t>(span.old_length);
        if (__builtin_add_overflow(value, delta, &value)) return fail(out_of_bounds);
    }
    if (value < 0 || value > offset_limit) return fail(out_of_bounds);
    if (value == offset_limit) return fail("DFF chapter offset overflows");
    // Once stored, this value would mean that the offset is unused.
    if (value == chapter_offset_unused) {
        return fail("Relocated chapter offset collides with ignore sentinel");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Offsets are written during the walk, so after an error `tag_bytes` may already hold some new
// ones.
Status relocate_dff_chapter_offsets(std::string& tag_bytes,
                                    std::span<const DffSoundChunk> sound_chunks,
                                    std::span<const DffChangedSpan> changed_spans) {
    KELU_TRY_ASSIGN(const Id3v2Tag tag, parse_id3v2_tag(tag_bytes));
    std::size_t frame_start = tag_header_size;
    for (std::size_t index = 0; index < tag.frames.size(); ++index) {
        const Id3Frame& frame = tag.frames[index];
        const std::size_t this_frame = frame_start;
        // Frames follow each other without gaps, so adding up their raw sizes, headers included,
        // gives each one's place in the buffer.
        frame_start += frame.raw.size();
        if (!is_chapter_frame_id(frame.id)) continue;
        const std::string_view body = frame.body();
        std::string_view cursor = body;
        KELU_TRY(read_terminated_chapter_id(cursor));
        if (frame.flagged()) return fail("Cannot relocate flagged chapter data");
        if (frame.id == "CTOC") {
            // A table stores no byte offsets and is parsed just to refuse a malformed one.
            KELU_TRY(parse_chapter_frame(frame, index, tag.version));
            continue;
        }
        if (cursor.size() < chapter_timing_size)
            return fail("Cannot relocate truncated chapter data");
        KELU_TRY(parse_chapter_subframes(cursor.substr(chapter_timing_size), tag.version));
        // The size difference is the ID with its terminator, 4 bytes for "ch1". Two 4-byte times
        // come before the offsets, hence 8 and 12 below.
        const std::size_t timing = this_frame + frame_header_size + (body.size() - cursor.size());
        for (const std::size_t field : {timing + 8, timing + 12}) {
            const std::uint32_t stored = read_be32(tag_bytes, field);
            if (stored == chapter_offset_unused) continue;
            KELU_TRY_ASSIGN(const std::uint32_t moved,
                            relocated_offset(stored, sound_chunks, changed_spans));
            write_be32(tag_bytes, field, moved);
        }
    }
    return {};
}

}  // namespace kelu::id3
