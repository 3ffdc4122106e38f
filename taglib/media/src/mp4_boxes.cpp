/*
 * Turns the boxes of an MP4 stream into the item atoms and layout notes of an Mp4WalkState.
 * walk_mp4_boxes descends by calling walk_inside, which calls it again one level deeper, until
 * take_ilst loads the item list into memory in one read and parses it there. One header reader and
 * one box loop serve both stages, because a ByteSource hides whether bytes come from the stream or
 * from that buffer. The header count, the open boxes and the nonstandard mark live in the state
 * passed down through the levels, so a state must start fresh for each walk. The first failure
 * ends the walk and leaves the state partly filled.
 */
#include "mp4_boxes.hpp"

#include <algorithm>
#include <functional>

#include "kelu/byte_reader.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view truncated_header_text = "MP4 box bounds exceeded or truncated header";
constexpr std::string_view outside_parent_text = "MP4 box extends outside its parent";
constexpr std::string_view truncated_meta_text = "Truncated MP4 metadata container";
constexpr std::string_view one_ilst_text = "MP4 requires one ilst of at most 16 MiB";
constexpr std::string_view truncated_data_text = "Truncated MP4 data header";
constexpr std::string_view truncated_freeform_text = "Truncated MP4 freeform header";
constexpr std::uint64_t max_ilst_bytes = 16777216;
// The usual path has moov at depth 0, udta at 1 and meta at 2, which puts the children of meta,
// the ilst among them, at 3, where no box is entered any more.
constexpr int last_container_depth = 3;

// Reads `count` bytes at an absolute offset: from the stream, or from the
// ilst once it is in memory, so that one header reader serves both.
using ByteSource = std::function<Result<std::string>(std::uint64_t offset, std::size_t count)>;

Result<Mp4BoxHeader> read_header(const ByteSource& read, std::uint64_t offset,
                                 std::uint64_t parent_end, Mp4HeaderCount& headers) {
    // The order matters: parent_end is compared with offset before the subtraction, which would
    // otherwise wrap to a huge unsigned number and pass. The count goes up even when the header
    // then fails.
    if (++headers.read > headers.limit || parent_end < offset || parent_end - offset < 8) {
        return fail(std::string(truncated_header_text));
    }
    KELU_TRY_ASSIGN(const std::string bytes, read(offset, 8));
    ByteReader reader(bytes);
    std::uint64_t size = reader.u32be();
    // The payload start assumes the 8-byte header and moves to 16 below if a 64-bit size follows;
    // the end stays 0 until the size has been checked.
    Mp4BoxHeader header{offset, offset + 8, {}, 0, false};
    std::ranges::copy(reader.take(4), header.type.begin());
    const std::uint64_t room = parent_end - offset;
    if (size == 1) {
        if (room < 16) return fail(std::string(outside_parent_text));
        KELU_TRY_ASSIGN(const std::string large, read(offset + 8, 8));
        size = ByteReader(large).u64be();
        header.payload = offset + 16;
    } else if (size == 0) {
        size = room;
        header.sized_by_parent = true;
    }
    // Comparing the size with the room, not offset + size with the parent's end, keeps a huge
    // 64-bit size from overflowing the sum. With offset 100 and a parent ending at 200, size 40
    // gives end 140 and size 120 fails. The lower bound, 8 or 16, also ensures that a loop
    // stepping from end to end moves forward.
    if (size < header.payload - offset || size > room)
        return fail(std::string(outside_parent_text));
    header.end = offset + size;
    return header;
}

// Whether the parent ends at `offset` with fewer than 8 bytes, all zero.
Result<bool> ends_in_terminator(const ByteSource& read, std::uint64_t offset, std::uint64_t end) {
    if (end - offset >= 8) return false;
    KELU_TRY_ASSIGN(const std::string rest, read(offset, static_cast<std::size_t>(end - offset)));
    if (std::ranges::all_of(rest, [](char c) { return c == '\0'; })) return true;
    return fail(std::string(truncated_header_text));
}

// Calls `visit` for each box of [start, end); where the list ends.
template <class Visit>
Result<std::uint64_t> for_each_box(const ByteSource& read, std::uint64_t start, std::uint64_t end,
                                   Mp4HeaderCount& headers, Visit visit) {
    std::uint64_t offset = start;
    while (offset < end) {
        KELU_TRY_ASSIGN(const bool terminator, ends_in_terminator(read, offset, end));
        if (terminator) break;
        KELU_TRY_ASSIGN(const Mp4BoxHeader header, read_header(read, offset, end, headers));
        KELU_TRY(visit(header));
        // Contents are skipped unless the visitor reads them itself; the next header is sought
        // right behind this box.
        offset = header.end;
    }
    return offset;
}

ByteSource stream_source(const media_io::CallerStream& stream) {
    // The stream is captured by reference, so the source must not outlive it.
    return [&stream](std::uint64_t at, std::size_t count) {
        return media_io::caller_stream_read_at(stream, at, count);
    };
}

// The payload of a box that lies in `bytes`, which begin at `base`.
std::string_view payload_of(std::string_view bytes, std::uint64_t base,
                            const Mp4BoxHeader& header) {
    return bytes.substr(static_cast<std::size_t>(header.payload - base),
                        static_cast<std::size_t>(header.end - header.payload));
}

// The freeform names an item has had so far.
struct FreeformNames {
    // Kept apart from the texts, since a name child with an empty text still counts as seen.
    bool mean = false;
    bool name = false;
};

Status read_item_child(std::string_view payload, const Mp4BoxHeader& child, IlstAtom& atom,
                       FreeformNames& names, Mp4WalkState& state) {
    ByteReader reader(payload);
    if (child.is("data")) {
        // The 8 bytes are one of version, three of type code and four of locale; a 12-byte payload
        // therefore leaves 4 bytes of value. An item may hold several data children, kept in file
        // order.
        if (payload.size() < 8) return fail(std::string(truncated_data_text));
        const std::uint8_t version = reader.u8();
        const std::uint32_t type_code = reader.u24be();
        const std::uint32_t locale = reader.u32be();
        if (version != 0 || locale != 0) state.nonstandard_layout = true;
        atom.data.push_back(make_mp4_data(type_code, std::string(reader.rest())));
    } else if (child.is("mean") || child.is("name")) {
        if (payload.size() < 4) return fail(std::string(truncated_freeform_text));
        if (reader.u32be() != 0) state.nonstandard_layout = true;
        bool& seen = child.is("mean") ? names.mean : names.name;
        // Only one of each, and only in a freeform item, is written back.
        if (seen || !atom.ident.freeform()) state.nonstandard_layout = true;
        seen = true;
        std::string& text = child.is("mean") ? atom.ident.mean : atom.ident.name;
        // A second child of the same kind replaces the text of the first, but by then the layout
        // is marked, so run_mp4_ilst_adapter refuses any edit that changes the atoms.
        text = std::string(reader.rest());
    } else {
        state.nonstandard_layout = true;
    }
    return {};
}

// The items of an ilst whose whole box (header included) is in `bytes`.
Status read_ilst_items(std::string_view bytes, const Mp4BoxHeader& ilst, std::uint64_t base,
                       Mp4WalkState& state) {
    const ByteSource read = [bytes, base](std::uint64_t offset,
                                          std::size_t count) -> Result<std::string> {
        // Offsets stay absolute in the stream, so the base is taken off here. The bounds checks in
        // read_header and the box loop keep the position inside the buffer.
        return std::string(bytes.substr(static_cast<std::size_t>(offset - base), count));
    };
    // Items and their children draw on the same header count as the outer walk: an item with one
    // data child costs two headers.
    KELU_TRY(for_each_box(
        read, ilst.payload, ilst.end, state.headers, [&](const Mp4BoxHeader& item) -> Status {
            // Padding between items is dropped without marking the layout, so it does not stop an
            // edit.
            if (item.is("free") || item.is("skip")) return {};
            IlstAtom atom{{std::string(item.type.data(), item.type.size()), {}, {}}, {}};
            FreeformNames names;
            KELU_TRY(for_each_box(read, item.payload, item.end, state.headers,
                                  [&](const Mp4BoxHeader& child) {
                                      return read_item_child(payload_of(bytes, base, child), child,
                                                             atom, names, state);
                                  }));
            state.atoms.push_back(std::move(atom));
            return {};
        }));
    return {};
}

Status take_ilst(const media_io::CallerStream& stream, const Mp4BoxHeader& ilst,
                 Mp4WalkState& state) {
    // Checked before the read, so no more than 16 MiB is ever loaded for the list; the limit
    // counts the box header too.
    if (state.ilst_seen || ilst.end - ilst.start > max_ilst_bytes)
        return fail(std::string(one_ilst_text));
    state.ilst_seen = true;
    // Copied now because walk_inside takes the boxes off open_boxes again as the walk returns,
    // while the save needs the whole path.
    state.ilst_path = state.open_boxes;
    state.ilst_path.push_back(ilst);
    KELU_TRY_ASSIGN(const std::string bytes,
                    media_io::caller_stream_read_at(
                        stream, ilst.start, static_cast<std::size_t>(ilst.end - ilst.start)));
    return read_ilst_items(bytes, ilst, ilst.start, state);
}

// A QuickTime meta has no version and flags: its payload begins with a box
// header, a size that fits the payload and a printable type.
bool is_box_header(std::string_view bytes, std::uint64_t room) {
    ByteReader reader(bytes);
    const std::uint32_t size = reader.u32be();
    const std::string_view type = reader.take(4);
    // Sizes 0 and 1, special in a real header, do not count here, so a meta with flags 1 is not
    // mistaken for one that starts with a box.
    return reader.ok() && size >= 8 && size <= room &&
           std::ranges::all_of(type, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Walks the children of `box`, from `children`, as one of the open boxes.
Status walk_inside(const media_io::CallerStream& stream, const Mp4BoxHeader& box,
                   std::uint64_t children, int depth, Mp4WalkState& state) {
    // Pushed before the descent, because take_ilst copies this list and the keys check looks at
    // its last entry for the parent.
    state.open_boxes.push_back(box);
    KELU_TRY(walk_mp4_boxes(stream, children, box.end, depth + 1, state));
    state.open_boxes.pop_back();
    return {};
}

}  // namespace

Result<Mp4BoxHeader> read_mp4_box_header(const media_io::CallerStream& stream, std::uint64_t offset,
                                         std::uint64_t parent_end, Mp4HeaderCount& headers) {
    return read_header(stream_source(stream), offset, parent_end, headers);
}

Result<std::uint64_t> for_each_mp4_box(const media_io::CallerStream& stream, std::uint64_t start,
                                       std::uint64_t end, Mp4HeaderCount& headers,
                                       const Mp4BoxVisit& visit) {
    return for_each_box(stream_source(stream), start, end, headers, visit);
}

std::uint64_t mp4_children_start(const Mp4BoxHeader& box) {
    // Holds only for a meta with version and flags. The walk marks the other form nonstandard, and
    // run_mp4_ilst_adapter turns down changes to such a file before it plans a save.
    return box.is("meta") ? box.payload + 4 : box.payload;
}

Status walk_mp4_boxes(const media_io::CallerStream& stream, std::uint64_t start, std::uint64_t end,
                      int depth, Mp4WalkState& state) {
    const ByteSource read = stream_source(stream);
    KELU_TRY(for_each_box(read, start, end, state.headers, [&](const Mp4BoxHeader& box) -> Status {
        // Tested ahead of the depth limit, as is keys, so both are still noticed at depth 3, where
        // containers are passed over.
        if (box.is("ilst")) return take_ilst(stream, box, state);
        if (box.is("keys") && !state.open_boxes.empty() && state.open_boxes.back().is("meta")) {
            state.nonstandard_layout = true;
            return {};
        }
        if (depth >= last_container_depth) return {};
        if (box.is("moov") || box.is("udta"))
            return walk_inside(stream, box, box.payload, depth, state);
        if (!box.is("meta")) return {};
        const std::uint64_t room = box.end - box.payload;
        if (room < 4) return fail(std::string(truncated_meta_text));
        // Four bytes would do for version and flags; up to eight are read so that is_box_header
        // can also see a type.
        KELU_TRY_ASSIGN(
            const std::string head,
            read(box.payload, static_cast<std::size_t>(std::min<std::uint64_t>(room, 8))));
        if (ByteReader(head).u32be() == 0)
            return walk_inside(stream, box, box.payload + 4, depth, state);
        state.nonstandard_layout = true;
        // A first word of 34 followed by hdlr reads as a box header, so the children start at the
        // payload itself. A first word of 1 is too small for a box size and is taken as flags, so
        // they start 4 bytes later.
        const std::uint64_t children = is_box_header(head, room) ? box.payload : box.payload + 4;
        return walk_inside(stream, box, children, depth, state);
    }));
    return {};
}

}  // namespace kelu::media
