/*
 * Plans the byte replacements of a DSDIFF edit and works out where the stored offsets end up. Each
 * span is given in positions of the file before the edit, and its size change becomes a shift that
 * relocate_dff_offset applies to offsets behind it. The ID3 span may have to be built a second
 * time, as chapter offsets inside the tag depend on how far the tag itself pushes the sound data.
 * The index span comes from the shifts handed in, so these must be settled before it is built.
 */
#include "dff_spans.hpp"

#include <algorithm>

#include "dff_chapter_offsets.hpp"
#include "kelu/id3/legacy.hpp"

namespace kelu::containers {
namespace {

// This is 2^32; an offset of exactly this value still passes.
constexpr std::uint64_t max_relocated_offset = 4294967296;
constexpr std::size_t dsti_entry_bytes = 12;

std::vector<DffSoundChunk> sound_chunks(const DffLayout& layout) {
    std::vector<DffSoundChunk> sound;
    for (const DffChunk& chunk : layout.chunks) {
        if (chunk.id == "DSD " || chunk.id == "DST ") sound.push_back({chunk.offset, chunk.size});
    }
    return sound;
}

bool sound_data_moves(std::span<const DffSoundChunk> sound, std::span<const DffShift> shifts) {
    return std::ranges::any_of(sound, [shifts](const DffSoundChunk& chunk) {
        // The start of the payload is what gets compared, not the chunk's header.
        const std::uint64_t start = chunk.start + dff_chunk_header_size;
        const Result<std::uint64_t> moved = relocate_dff_offset(shifts, start);
        return moved && *moved != start;
    });
}

// Writes the highest byte first: k = 0 shifts by 56 bits, k = 7 by none. The caller must have
// eight bytes at `position`, as nothing is appended.
void write_be64(std::string& bytes, std::size_t position, std::uint64_t value) {
    for (std::size_t k = 0; k < 8; ++k)
        bytes[position + k] = static_cast<char>(value >> (56 - 8 * k));
}

}  // namespace

// The pointers lead into this plan, so they hold only while the plan lives and its spans are not
// reassigned.
std::vector<const DffSpan*> DffSpanPlan::planned() const {
    std::vector<const DffSpan*> spans;
    for (const std::optional<DffSpan>* span : {&native, &id3, &index}) {
        if (*span) spans.push_back(&**span);
    }
    return spans;
}

std::vector<DffShift> DffSpanPlan::shifts() const {
    std::vector<DffShift> shifts;
    for (const DffSpan* span : planned()) shifts.push_back(span->shift());
    return shifts;
}

Result<std::uint64_t> relocate_dff_offset(std::span<const DffShift> shifts, std::uint64_t offset) {
    std::uint64_t moved = offset;
    for (const DffShift& shift : shifts) {
        // Each span is tested against the original offset, never the moved one, since spans are
        // given in old positions. The first test keeps the subtraction from wrapping. With a span
        // at 100 that turns 50 bytes into 80, offset 1000 becomes 1030, while offset 149 lies
        // inside the span and stays.
        if (shift.old_length <= offset && shift.offset <= offset - shift.old_length) {
            moved += shift.new_length - shift.old_length;
        }
    }
    if (moved > max_relocated_offset) return fail("DFF relocated offset exceeds bounds");
    return moved;
}

Result<DffSpan> build_dff_id3_span(const media_io::CallerStream& stream, const DffLayout& layout,
                                   std::string_view new_tag) {
    std::string payload(new_tag);
    if (!layout.id3_payload.empty()) {
        KELU_TRY_ASSIGN(const std::uint64_t old_tag_size,
                        id3::parse_legacy_header(layout.id3_payload));
        // Keeps what followed the old tag in its chunk: for a payload of 1000 bytes with a
        // 900-byte tag, the last 100. The minimum stops substr from throwing when the tag header
        // claims more bytes than the payload has.
        payload += std::string_view(layout.id3_payload)
                       .substr(std::min<std::uint64_t>(old_tag_size, layout.id3_payload.size()));
    }
    // An old length of 0 makes this a pure insertion at the end of the file.
    if (!layout.has_id3) return DffSpan{layout.file_length, 0, build_dff_chunk("ID3 ", payload)};
    std::string chunk = build_dff_chunk(layout.id3_chunk.id, payload);
    if (!layout.id3_nested)
        return DffSpan{layout.id3_chunk.offset, dff_chunk_extent(layout.id3_chunk),
                       std::move(chunk)};
    // A nested chunk is replaced by way of its parent, because a tag of another length also
    // changes the size that "PROP" must declare.
    KELU_TRY_ASSIGN(std::string properties, read_dff_chunk_payload(stream, layout.prop));
    const std::uint64_t at = layout.id3_chunk.offset - dff_payload_offset(layout.prop);
    const std::uint64_t extent = dff_chunk_extent(layout.id3_chunk);
    // `at` is tested first so that the second subtraction cannot wrap. Were the ID3 chunk in front
    // of the payload, `at` would have wrapped to a huge number and be refused here too.
    if (at > properties.size() || extent > properties.size() - at)
        return fail("Invalid DFF chunk header/extent");
    properties.replace(at, extent, chunk);
    return DffSpan{layout.prop.offset, dff_chunk_extent(layout.prop),
                   build_dff_chunk("PROP", properties)};
}

Status relocate_dff_chapters(const media_io::CallerStream& stream, const DffLayout& layout,
                             std::string& new_tag, bool has_chapters, DffSpanPlan& plan) {
    // Without an ID3 span or chunk no tag is written, so no offset of it moves.
    if (!has_chapters || (!plan.id3 && !layout.has_id3)) return {};
    std::optional<DffSpan> unchanged_tag;
    if (!plan.id3) {
        KELU_TRY_ASSIGN(unchanged_tag, build_dff_id3_span(stream, layout, new_tag));
    }
    // The index span is not counted, since rewriting its entries keeps the payload's length.
    std::vector<DffShift> shifts;
    if (plan.native) shifts.push_back(plan.native->shift());
    shifts.push_back(plan.id3 ? plan.id3->shift() : unchanged_tag->shift());
    const std::vector<DffSoundChunk> sound = sound_chunks(layout);
    // Returning here leaves plan.id3 as it was; a span built above just for its shift is dropped.
    if (!sound_data_moves(sound, shifts)) return {};
    std::string relocated = new_tag;
    KELU_TRY(relocate_dff_chapter_offsets(relocated, sound, shifts));
    if (relocated == new_tag) return {};
    new_tag = std::move(relocated);
    // The span must be built again, as the earlier one holds the tag with the old chapter offsets.
    KELU_TRY_ASSIGN(plan.id3, build_dff_id3_span(stream, layout, new_tag));
    return {};
}

Result<std::optional<DffSpan>> build_dff_index_span(const media_io::CallerStream& stream,
                                                    const DffLayout& layout,
                                                    std::span<const DffShift> shifts) {
    if (!layout.dsti) return std::nullopt;
    KELU_TRY_ASSIGN(const std::string index, read_dff_chunk_payload(stream, *layout.dsti));
    std::string rewritten = index;
    // Only whole entries that have a matching frame are rewritten: a 30-byte payload has two, and
    // its last six bytes stay as they are.
    const std::size_t entries = std::min(layout.dst_frames.size(), index.size() / dsti_entry_bytes);
    for (std::size_t entry = 0; entry < entries; ++entry) {
        KELU_TRY_ASSIGN(const std::uint64_t moved,
                        relocate_dff_offset(shifts, layout.dst_frames[entry].offset));
        // The offset takes the first eight of an entry's twelve bytes, so entry 3 changes bytes 36
        // to 43 and keeps 44 to 47. The new value comes from the frame in the layout, not from the
        // old entry.
        write_be64(rewritten, entry * dsti_entry_bytes, moved);
    }
    if (rewritten == index) return std::nullopt;
    return DffSpan{layout.dsti->offset, dff_chunk_extent(*layout.dsti),
                   build_dff_chunk(layout.dsti->id, rewritten)};
}

}  // namespace kelu::containers
