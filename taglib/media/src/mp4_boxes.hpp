// The walk over an MP4 file's boxes that proves its metadata boxes well
// formed, notes layouts that an editor could not keep byte for byte, and
// reads the one item list ("ilst") it finds.
//
// Boxes: a 32-bit size (counting the header) and a four-byte type; size 1
// means a 64-bit size follows (a 16-byte header), size 0 that the box runs to
// the end of its parent. Only "moov", "udta" and "meta" are entered, down to
// depth 3; an "ilst" is read wherever the walk meets it. A "meta" box holds 4
// bytes of version and flags before its children.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

struct Mp4WalkState {
    std::uint32_t headers = 0;  // every box header read so far
    bool ilst_seen = false;
    // Set for good by any layout an editor could not reproduce: a meta with
    // version or flags, a data child with a version or a locale, freeform
    // names with version or flags, an item child of another type.
    bool nonstandard_layout = false;
    std::vector<IlstAtom> atoms;  // the items of the ilst, in file order
};

struct Mp4BoxHeader {
    std::uint64_t start = 0;    // where the box starts
    std::uint64_t payload = 0;  // where the payload starts
    std::array<char, 4> type{};
    std::uint64_t end = 0;  // where the box ends

    bool is(std::string_view four) const {
        return std::string_view(type.data(), type.size()) == four;
    }
};

// The header of the box at `offset` inside a parent ending at `parent_end`,
// counted in `headers`. Fails with "MP4 box bounds exceeded or truncated
// header" for the 65,537th header or when fewer than 8 bytes remain, and
// with "MP4 box extends outside its parent" for a size below the header's or
// beyond the parent.
Result<Mp4BoxHeader> read_mp4_box_header(const CallerStream& stream, std::uint64_t offset,
                                         std::uint64_t parent_end, std::uint32_t& headers);

// Walks the boxes of [start, end) at `depth`. A parent whose last bytes are
// fewer than 8 zero bytes (the 32-bit terminator some writers end a list
// with) ends there. A "meta" whose payload begins with a box header (the
// QuickTime form, without version and flags) is walked from its payload and
// makes the layout nonstandard. An ilst larger than 16 MiB or a second one
// fails with "MP4 requires one ilst of at most 16 MiB"; a data child shorter
// than 8 bytes with "Truncated MP4 data header", a mean or name child shorter
// than 4 with "Truncated MP4 freeform header"; a meta shorter than 4 bytes
// with "Truncated MP4 metadata container".
Status walk_mp4_boxes(const CallerStream& stream, std::uint64_t start, std::uint64_t end, int depth,
                      Mp4WalkState& state);

}  // namespace kelu::media
