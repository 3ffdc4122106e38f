/*
 * Works out and carries out the replacement of an MP4's item list. Planning only reads: it lists
 * the boxes beside the old ilst, or descends to where a new one belongs, and fills an Mp4SavePlan
 * with a span, its new bytes and the boxes around it. Writing then replaces that span and, when
 * the plan's delta() is not zero, patches the surrounding sizes and the offset tables. A plan
 * holds absolute positions, so it fits only the stream it was made from, unchanged since.
 */
#include "mp4_save.hpp"

#include <algorithm>
#include <optional>

#include "ilst_render.hpp"
#include "kelu/bytes.hpp"
#include "kelu/media_io/span_writer.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view no_movie_text = "MP4 has no movie box to hold metadata";
constexpr std::uint64_t padding_bytes = 1024;
constexpr std::uint64_t free_header_bytes = 8;
// Bounds one children_of call, not the whole save: each call starts a new count at zero.
constexpr std::uint32_t max_save_headers = 1048576;
// Room left in a span for the meta and udta boxes wrapped around a new ilst.
constexpr std::uint64_t wrapper_reserve_bytes = 64;
constexpr std::string_view ilst_moved_text = "MP4 ilst is not where the walk found it";

// The boxes directly inside a container (the whole file for none), and
// where their list ends.
struct Mp4Children {
    std::vector<Mp4BoxHeader> boxes;
    std::uint64_t end = 0;
};

Result<Mp4Children> children_of(const media_io::CallerStream& stream, const Mp4BoxHeader* parent,
                                std::uint64_t length) {
    Mp4HeaderCount headers{0, max_save_headers};
    Mp4Children children;
    // Without a parent the list runs from byte 0 to `length`; with one, from the parent's first
    // child to its end.
    const std::uint64_t start = parent ? mp4_children_start(*parent) : 0;
    KELU_TRY_ASSIGN(children.end, for_each_mp4_box(stream, start, parent ? parent->end : length,
                                                   headers, [&](const Mp4BoxHeader& box) -> Status {
                                                       children.boxes.push_back(box);
                                                       return {};
                                                   }));
    return children;
}

bool is_padding(const Mp4BoxHeader& box) {
    return box.is("free") || box.is("skip");
}

// The `content` followed by a "free" box: of `room` bytes when at least a
// box header's worth is left, else of 1,024 bytes, as far as `limit` (what
// the span may hold) allows.
std::string padded(std::string content, std::uint64_t room, std::uint64_t limit) {
    // An exact fit needs no "free" box and leaves the span's size as it was.
    if (content.size() == room) return content;
    std::uint64_t free_size = 0;
    // A gap of 1 to 7 bytes cannot hold a box header, so it counts as no fit. With room 100,
    // content of 92 gets an 8-byte box and fills the span; content of 95 falls to the next branch
    // and becomes 95 + 1,024 = 1,119 bytes, so the file grows.
    if (content.size() + free_header_bytes <= room) {
        free_size = room - content.size();
    } else if (content.size() + free_header_bytes <= limit) {
        // Near the limit the box shrinks below 1,024 bytes, but the condition above keeps it at 8
        // or more.
        free_size = std::min(padding_bytes, limit - content.size());
    } else {
        return content;
    }
    return content + render_free_box(free_size);
}

// The old ilst with the padding beside it, as one span of at most 16 MiB.
Result<Mp4SavePlan> replace_ilst(const media_io::CallerStream& stream, std::uint64_t length,
                                 const std::vector<Mp4BoxHeader>& ilst_path,
                                 const std::vector<IlstAtom>& atoms) {
    Mp4SavePlan plan;
    // The path ends with the ilst itself, so it must not be empty here; plan_mp4_save sends an
    // empty path to insert_ilst.
    plan.parents.assign(ilst_path.begin(), ilst_path.end() - 1);
    const Mp4BoxHeader* parent = plan.parents.empty() ? nullptr : &plan.parents.back();
    KELU_TRY_ASSIGN(const Mp4Children siblings, children_of(stream, parent, length));
    // The path comes from an earlier walk, so the ilst is looked up again by its start among the
    // boxes read now.
    const auto ilst =
        std::ranges::find(siblings.boxes, ilst_path.back().start, &Mp4BoxHeader::start);
    if (ilst == siblings.boxes.end()) return fail(std::string(ilst_moved_text));
    auto first = ilst;
    auto last = ilst;
    const auto fits = [&](auto from, auto to) {
        return to->end - from->start <= media_io::max_span_bytes;
    };
    // Padding before the ilst is taken first, and the loop below measures from the widened start,
    // so both sides share one size limit. A 16-byte "free", a 100-byte ilst and an 84-byte "skip"
    // give a span of 200 bytes.
    while (first != siblings.boxes.begin() && is_padding(*(first - 1)) && fits(first - 1, last))
        --first;
    while (last + 1 != siblings.boxes.end() && is_padding(*(last + 1)) && fits(first, last + 1))
        ++last;
    plan.offset = first->start;
    plan.old_length = last->end - first->start;
    plan.bytes = padded(build_ilst_from_atoms(atoms), plan.old_length, media_io::max_span_bytes);
    return plan;
}

// The pointer leads into `children.boxes` and is valid only until that vector is changed or
// destroyed.
const Mp4BoxHeader* first_of(const Mp4Children& children, std::string_view type) {
    const auto found = std::ranges::find_if(
        children.boxes, [type](const Mp4BoxHeader& box) { return box.is(type); });
    return found == children.boxes.end() ? nullptr : &*found;
}

// A new ilst at the end of the deepest of moov, udta and meta that exists,
// inside the boxes that are missing.
Result<Mp4SavePlan> insert_ilst(const media_io::CallerStream& stream, std::uint64_t length,
                                const std::vector<IlstAtom>& atoms) {
    Mp4SavePlan plan;
    KELU_TRY_ASSIGN(Mp4Children level, children_of(stream, nullptr, length));
    const Mp4BoxHeader* moov = first_of(level, "moov");
    if (!moov) return fail(std::string(no_movie_text));
    for (const std::string_view type : {"moov", "udta", "meta"}) {
        // `moov` and `box` point into `level`, which is replaced at the end of each round. The box
        // is therefore copied into the plan first, and `moov` is used in the first round only.
        const Mp4BoxHeader* box = type == "moov" ? moov : first_of(level, type);
        // The first missing type ends the descent, so `parents` is always a leading part of moov,
        // udta, meta.
        if (!box) break;
        plan.parents.push_back(*box);
        KELU_TRY_ASSIGN(level, children_of(stream, &plan.parents.back(), length));
    }
    // `old_length` stays 0: nothing is replaced, and delta() is the full length of the new bytes.
    plan.offset = level.end;
    std::string bytes =
        padded(build_ilst_from_atoms(atoms), 0, media_io::max_span_bytes - wrapper_reserve_bytes);
    // The number of parents tells what is missing, and the inner box has to be built first. With
    // moov alone (1), the ilst is wrapped in meta and then in udta; with moov and udta (2), only
    // in meta; with all three, in nothing.
    if (plan.parents.size() < 3) bytes = render_meta_box(bytes);
    if (plan.parents.size() < 2) bytes = render_mp4_box("udta", bytes);
    plan.bytes = std::move(bytes);
    return plan;
}

Status check_parent_sizes(const Mp4SavePlan& plan) {
    for (const Mp4BoxHeader& parent : plan.parents) {
        // A negative delta wraps when cast to unsigned, and the addition wraps back: a 1,000-byte
        // box with delta -200 comes to 800.
        const std::uint64_t size =
            parent.end - parent.start + static_cast<std::uint64_t>(plan.delta());
        // Only a box with an 8-byte header and a size of its own is bound to 32 bits. Testing this
        // while planning means a save that cannot be expressed fails before any byte is written.
        if (!parent.sized_by_parent && parent.header_size() == 8 && size > 0xFFFFFFFF)
            return fail(std::string(mp4_32_bit_bounds_text));
    }
    return {};
}

// Runs after the span was replaced. The parents begin before the span, so their starts from the
// old file still hold.
Status write_parent_sizes(const media_io::CallerStream& stream, const Mp4SavePlan& plan) {
    for (const Mp4BoxHeader& parent : plan.parents) {
        if (parent.sized_by_parent) continue;
        const std::uint64_t size =
            parent.end - parent.start + static_cast<std::uint64_t>(plan.delta());
        std::string field;
        if (parent.header_size() == 8) {
            append_be32(field, static_cast<std::uint32_t>(size));
        } else {
            append_be64(field, size);
        }
        // The 32-bit size is the first field of a box; the 64-bit size stands behind the 4-byte
        // size and the 4-byte type, hence the 8.
        KELU_TRY(media_io::caller_stream_seek(
            stream, media_io::SeekFromStart{parent.start + (parent.header_size() == 8 ? 0 : 8)}));
        KELU_TRY(media_io::caller_stream_write_all(
            stream, std::span(reinterpret_cast<const std::uint8_t*>(field.data()), field.size())));
    }
    return {};
}

}  // namespace

Result<Mp4SavePlan> plan_mp4_save(const media_io::CallerStream& stream, std::uint64_t length,
                                  const std::vector<Mp4BoxHeader>& ilst_path,
                                  const std::vector<IlstAtom>& atoms) {
    KELU_TRY_ASSIGN(Mp4SavePlan plan, ilst_path.empty()
                                          ? insert_ilst(stream, length, atoms)
                                          : replace_ilst(stream, length, ilst_path, atoms));
    KELU_TRY(check_parent_sizes(plan));
    return plan;
}

Status write_mp4_save(const media_io::CallerStream& stream, const Mp4SavePlan& plan,
                      const Mp4MediaLayout& before, const Mp4MediaLayout& after) {
    KELU_TRY(media_io::replace_stream_span(stream, plan.offset, plan.old_length, plan.bytes));
    // With an unchanged length nothing behind the span has moved, so the sizes and offsets in the
    // file still hold.
    if (plan.delta() == 0) return {};
    KELU_TRY(write_parent_sizes(stream, plan));
    KELU_TRY(write_mp4_offset_tables(stream, before, after));
    return media_io::caller_stream_flush(stream);
}

}  // namespace kelu::media
