// The changes a DSDIFF edit makes to the stream, planned before any is
// written: at most three spans (the "DIIN" chunk, the ID3 chunk or the "PROP"
// chunk that holds it, the "DSTI" chunk), each replacing the bytes of one
// chunk of the file as it was read, and the stored offsets they move.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dff_layout.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// What a span does to the offsets behind it.
struct DffShift {
    std::uint64_t offset = 0;
    std::uint64_t old_length = 0;
    std::uint64_t new_length = 0;
};

struct DffSpan {
    std::uint64_t offset = 0;      // in the file before the edit
    std::uint64_t old_length = 0;  // the bytes replaced
    std::string new_bytes;

    DffShift shift() const { return {offset, old_length, new_bytes.size()}; }
};

// The spans of one edit.
struct DffSpanPlan {
    std::optional<DffSpan> native;  // the "DIIN" chunk
    std::optional<DffSpan> id3;     // the ID3 chunk, the "PROP" chunk that holds it, or a new chunk
    std::optional<DffSpan> index;   // the "DSTI" chunk

    // The planned spans in the order they were planned: native, ID3, index.
    std::vector<const DffSpan*> planned() const;
    std::vector<DffShift> shifts() const;
};

// An offset of the file before the edit, moved by the size change of every
// span that ends at or before it (a span that contains it does not move it),
// modulo 2^64. A result above 4 GiB, which includes one that went below 0,
// fails with "DFF relocated offset exceeds bounds".
Result<std::uint64_t> relocate_dff_offset(std::span<const DffShift> shifts, std::uint64_t offset);

// The span that puts a new tag into the file: the new tag followed by the
// bytes that followed the old tag inside its chunk, in a chunk of the old
// chunk's id; over the old chunk at the top level, over the whole "PROP"
// chunk for a nested one ("DFF metadata exceeds 16 MiB" for a "PROP" payload
// above 16 MiB), or appended at the end of the file as "ID3 " when there was
// none.
Result<DffSpan> build_dff_id3_span(const media_io::CallerStream& stream, const DffLayout& layout,
                                   std::string_view new_tag);

// Moves the chapter byte offsets of the new tag when the planned spans move
// the sound data, and plans the ID3 span of the rewritten tag. The ID3 span
// is settled before any offset is moved: when the tag's frames came out
// unchanged (so that there is no ID3 span yet) but its chapters must move,
// the span of the tag as it will be written counts in the shift too, so that
// a tag written in fewer bytes than were stored moves the offsets by the real
// shift of the sound data.
Status relocate_dff_chapters(const media_io::CallerStream& stream, const DffLayout& layout,
                             std::string& new_tag, bool has_chapters, DffSpanPlan& plan);

// The "DSTI" span: each entry's offset moved with its frame, or none when no
// entry moves.
Result<std::optional<DffSpan>> build_dff_index_span(const media_io::CallerStream& stream,
                                                    const DffLayout& layout,
                                                    std::span<const DffShift> shifts);

}  // namespace kelu::containers
