/*
 * Passes the byte offsets stored in a tag's CHAP frames through `move` and writes the results back
 * in place. The tag is parsed to find and check the frames, while the numbers are read and written
 * in tag_bytes itself, at positions summed from the frame sizes.
 */
#include "kelu/id3/chapter_offsets.hpp"

#include "kelu/bytes.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/tag.hpp"

namespace kelu::id3 {

Status move_chapter_offsets(std::string& tag_bytes, const ChapterOffsetMove& move) {
    KELU_TRY_ASSIGN(const Id3v2Tag tag, parse_id3v2_tag(tag_bytes));
    std::size_t frame_start = tag_header_size;
    for (std::size_t index = 0; index < tag.frames.size(); ++index) {
        const Id3Frame& frame = tag.frames[index];
        const std::size_t this_frame = frame_start;
        frame_start += frame.raw.size();
        if (!is_chapter_frame_id(frame.id)) continue;
        const std::string_view body = frame.body();
        std::string_view cursor = body;
        KELU_TRY(read_terminated_chapter_id(cursor));
        if (frame.flagged()) return fail("Cannot relocate flagged chapter data");
        if (frame.id == "CTOC") {
            KELU_TRY(parse_chapter_frame(frame, index, tag.version));
            continue;
        }
        if (cursor.size() < chapter_timing_size)
            return fail("Cannot relocate truncated chapter data");
        KELU_TRY(parse_chapter_subframes(cursor.substr(chapter_timing_size), tag.version));
        // Where the four timing numbers begin in the tag. For a first frame with the ID "ch1" this
        // is 10 + 10 + 4 = 24, so its offsets lie at 32 and 36.
        const std::size_t timing = this_frame + frame_header_size + (body.size() - cursor.size());
        for (const std::size_t field : {timing + 8, timing + 12}) {
            const std::uint32_t stored = read_be32(tag_bytes, field);
            // The unused mark is no position, so it stays as it is and is not given to `move`.
            if (stored == chapter_offset_unused) continue;
            KELU_TRY_ASSIGN(const std::uint32_t moved, move(stored));
            if (moved == chapter_offset_unused) {
                return fail("Relocated chapter offset collides with ignore sentinel");
            }
            write_be32(tag_bytes, field, moved);
        }
    }
    return {};
}

}  // namespace kelu::id3
