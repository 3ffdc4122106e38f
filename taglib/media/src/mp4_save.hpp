// The MP4 save: a new item list written into the file in place of the old
// one. The replaced span is the old ilst together with the "free" and "skip"
// boxes right beside it (as far as one span of at most 16 MiB reaches). When
// the new ilst fits there, a "free" box fills the rest and nothing else
// moves; otherwise the new ilst is followed by a 1,024-byte "free" box, the
// rest of the file moves through the span writer's move core, every box
// around the span grows by the difference (32-bit and 64-bit sizes; a box
// that runs to its parent's end keeps size 0), and every offset behind the
// span moves with it (mp4_offsets.hpp). A file without an ilst gets one at
// the end of its first moov's first udta's first meta, creating the meta
// (with its "mdir" handler) and the udta where they are missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "mp4_boxes.hpp"
#include "mp4_offsets.hpp"

namespace kelu::media {

struct Mp4SavePlan {
    std::uint64_t offset = 0;           // where the replaced span begins
    std::uint64_t old_length = 0;       // its length in the file as it is
    std::string bytes;                  // what replaces it
    std::vector<Mp4BoxHeader> parents;  // the boxes around the span, outermost first

    std::uint64_t old_end() const { return offset + old_length; }
    std::int64_t delta() const {
        return static_cast<std::int64_t>(bytes.size()) - static_cast<std::int64_t>(old_length);
    }
};

// The plan for writing `atoms` into a stream of `length` bytes whose walk
// found the ilst at the end of `ilst_path` (the boxes around it first), or
// found none (an empty path). Errors: the box header texts, "MP4 has no
// movie box to hold metadata", "MP4 sizes or offsets would exceed 32 bits;
// original retained".
Result<Mp4SavePlan> plan_mp4_save(const media_io::CallerStream& stream, std::uint64_t length,
                                  const std::vector<Mp4BoxHeader>& ilst_path,
                                  const std::vector<IlstAtom>& atoms);

// Carries the plan out: the span (replace_stream_span, which reads it back),
// then, when the span changed size, the sizes of the boxes around it and the
// offset tables of `after` (the layout shifted for the plan), then a flush.
Status write_mp4_save(const media_io::CallerStream& stream, const Mp4SavePlan& plan,
                      const Mp4MediaLayout& before, const Mp4MediaLayout& after);

}  // namespace kelu::media
