// The walk over an MP4 file's boxes that proves its metadata boxes well
// formed, notes layouts that an editor could not keep byte for byte, and
// reads the one item list ("ilst") it finds; and the box lists the MP4 save
// and its read-back walk with their own bounds.
//
// Boxes: a 32-bit size (counting the header) and a four-byte type; size 1
// means a 64-bit size follows (a 16-byte header), size 0 that the box runs to
// the end of its parent. Only "moov", "udta" and "meta" are entered, down to
// depth 3; an "ilst" is read wherever the walk meets it. A "meta" box holds 4
// bytes of version and flags before its children.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// Box headers a walk has read and may read before it fails with "MP4 box
// bounds exceeded or truncated header".
struct Mp4HeaderCount {
    std::uint32_t read = 0;
    std::uint32_t limit = 65536;
};

struct Mp4BoxHeader {
    std::uint64_t start = 0;    // where the box starts
    std::uint64_t payload = 0;  // where the payload starts
    std::array<char, 4> type{};
    std::uint64_t end = 0;         // where the box ends
    bool sized_by_parent = false;  // size 0: the box runs to its parent's end

    bool is(std::string_view four) const {
        return std::string_view(type.data(), type.size()) == four;
    }
    // 8, or 16 for a box whose 64-bit size follows its type.
    std::uint64_t header_size() const { return payload - start; }
};

struct Mp4WalkState {
    Mp4HeaderCount headers;
    bool ilst_seen = false;
    // Set for good by any layout an editor could not reproduce: a meta with
    // version or flags, a data child with a version or a locale, freeform
    // names with version or flags, an item child of another type, a meta
    // with a key list ("keys": QuickTime metadata, whose items are numbered
    // after its keys, so a title atom beside them would be a second title).
    bool nonstandard_layout = false;
    std::vector<IlstAtom> atoms;  // the items of the ilst, in file order
    // The boxes the walk is inside (outermost first), and, once the ilst is
    // read, the boxes around it followed by the ilst itself.
    std::vector<Mp4BoxHeader> open_boxes;
    std::vector<Mp4BoxHeader> ilst_path;
};

// The header of the box at `offset` inside a parent ending at `parent_end`,
// counted in `headers`. Fails with "MP4 box bounds exceeded or truncated
// header" for a header beyond the count's limit or when fewer than 8 bytes
// remain, and with "MP4 box extends outside its parent" for a size below the
// header's or beyond the parent.
Result<Mp4BoxHeader> read_mp4_box_header(const media_io::CallerStream& stream, std::uint64_t offset,
                                         std::uint64_t parent_end, Mp4HeaderCount& headers);

using Mp4BoxVisit = std::function<Status(const Mp4BoxHeader&)>;

// Visits the boxes of [start, end) in order; where the list of boxes ends:
// `end`, or where the fewer than 8 zero bytes that close it begin.
Result<std::uint64_t> for_each_mp4_box(const media_io::CallerStream& stream, std::uint64_t start,
                                       std::uint64_t end, Mp4HeaderCount& headers,
                                       const Mp4BoxVisit& visit);

// Where a container's child boxes begin: 4 bytes of version and flags into a
// "meta", at the payload of any other box.
std::uint64_t mp4_children_start(const Mp4BoxHeader& box);

// Walks the boxes of [start, end) at `depth`. A parent whose last bytes are
// fewer than 8 zero bytes (the 32-bit terminator some writers end a list
// with) ends there. A "meta" whose payload begins with a box header (the
// QuickTime form, without version and flags) is walked from its payload and
// makes the layout nonstandard, and so does a "keys" box among a meta's
// children. An ilst larger than 16 MiB or a second one
// fails with "MP4 requires one ilst of at most 16 MiB"; a data child shorter
// than 8 bytes with "Truncated MP4 data header", a mean or name child shorter
// than 4 with "Truncated MP4 freeform header"; a meta shorter than 4 bytes
// with "Truncated MP4 metadata container". A mean or name child in an item
// that is not freeform, or a second one in the same item, is unmodeled data
// as any other child is.
Status walk_mp4_boxes(const media_io::CallerStream& stream, std::uint64_t start, std::uint64_t end,
                      int depth, Mp4WalkState& state);

}  // namespace kelu::media
