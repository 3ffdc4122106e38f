#include "mp4_offsets.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "kelu/byte_reader.hpp"
#include "kelu/bytes.hpp"
#include "mp4_boxes.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view malformed_table_text = "Malformed MP4 offset table";
constexpr std::string_view table_bounds_text = "MP4 offset tables exceed 64 MiB";
constexpr std::uint32_t max_layout_headers = 1048576;
constexpr std::uint64_t max_table_bytes = 67108864;
constexpr std::uint32_t base_data_offset_present = 0x000001;

// The boxes entered on the way to the tables, each inside its one parent
// ("" for the top level); nothing else is entered, so nesting stays bounded.
struct Nesting {
    std::string_view parent;
    std::string_view child;
};
constexpr std::array<Nesting, 8> containers = {{
    {"", "moov"},
    {"moov", "trak"},
    {"trak", "mdia"},
    {"mdia", "minf"},
    {"minf", "stbl"},
    {"", "moof"},
    {"moof", "traf"},
    {"", "mfra"},
}};

bool enters(std::string_view parent, const Mp4BoxHeader& box) {
    return std::ranges::any_of(containers, [&](const Nesting& nesting) {
        return nesting.parent == parent && box.is(nesting.child);
    });
}

struct LayoutReader {
    const media_io::CallerStream& stream;
    Mp4HeaderCount headers{0, max_layout_headers};
    Mp4MediaLayout layout;
    std::uint64_t table_bytes = 0;
};

// Reads the table's stored region once its shape is known and fits `limit`.
// An empty table holds nothing to move and is left out.
Status add_table(LayoutReader& reader, Mp4OffsetTable table, std::uint64_t limit) {
    if (table.count == 0) return {};
    const std::uint64_t size = std::uint64_t{table.count - 1} * table.stride + table.width;
    if (table.first + size > limit) return fail(std::string(malformed_table_text));
    reader.table_bytes += size;
    if (reader.table_bytes > max_table_bytes) return fail(std::string(table_bounds_text));
    KELU_TRY_ASSIGN(table.bytes, media_io::caller_stream_read_at(reader.stream, table.first,
                                                                 static_cast<std::size_t>(size)));
    reader.layout.tables.push_back(std::move(table));
    return {};
}

// The head of a full box: its first `count` payload bytes, or the malformed
// table text when the payload is shorter.
Result<std::string> table_head(const LayoutReader& reader, const Mp4BoxHeader& box,
                               std::size_t count) {
    if (box.end - box.payload < count) return fail(std::string(malformed_table_text));
    return media_io::caller_stream_read_at(reader.stream, box.payload, count);
}

// "stco" and "co64": version and flags, the entry count, the offsets.
Status read_chunk_offsets(LayoutReader& reader, const Mp4BoxHeader& box, std::uint32_t width) {
    KELU_TRY_ASSIGN(const std::string head, table_head(reader, box, 8));
    ByteReader bytes(head);
    bytes.skip(4);
    const std::uint32_t count = bytes.u32be();
    return add_table(reader, {Mp4OffsetKind::Chunk, box.payload + 8, count, width, width, {}},
                     box.end);
}

// "tfhd": version and flags, the track id, then the base data offset when
// its flag is set.
Status read_fragment_base(LayoutReader& reader, const Mp4BoxHeader& box) {
    KELU_TRY_ASSIGN(const std::string head, table_head(reader, box, 4));
    if ((ByteReader(head).u32be() & base_data_offset_present) == 0) return {};
    return add_table(reader, {Mp4OffsetKind::FragmentBase, box.payload + 8, 1, 8, 8, {}}, box.end);
}

// "tfra": version and flags, the track id, the sizes of three entry fields,
// the entry count; each entry a time and a fragment offset (64-bit in
// version 1, else 32-bit) and the three fields.
Status read_fragment_index(LayoutReader& reader, const Mp4BoxHeader& box) {
    KELU_TRY_ASSIGN(const std::string head, table_head(reader, box, 16));
    ByteReader bytes(head);
    const std::uint8_t version = bytes.u8();
    if (version > 1) return fail(std::string(malformed_table_text));
    bytes.skip(7);
    const std::uint32_t sizes = bytes.u32be();
    const std::uint32_t count = bytes.u32be();
    const std::uint32_t width = version == 1 ? 8 : 4;
    const std::uint32_t fields = (sizes >> 4 & 3) + (sizes >> 2 & 3) + (sizes & 3) + 3;
    const std::uint32_t stride = 2 * width + fields;
    // The last entry's fields follow its offset: the table must hold them too.
    if (count > 0 && box.payload + 16 + std::uint64_t{count} * stride > box.end)
        return fail(std::string(malformed_table_text));
    return add_table(
        reader, {Mp4OffsetKind::FragmentIndex, box.payload + 16 + width, count, width, stride, {}},
        box.end);
}

Status read_box(LayoutReader& reader, std::string_view parent, const Mp4BoxHeader& box);

Status read_children(LayoutReader& reader, const Mp4BoxHeader& box) {
    const std::string_view type(box.type.data(), box.type.size());
    KELU_TRY(
        for_each_mp4_box(reader.stream, box.payload, box.end, reader.headers,
                         [&](const Mp4BoxHeader& child) { return read_box(reader, type, child); }));
    return {};
}

Status read_box(LayoutReader& reader, std::string_view parent, const Mp4BoxHeader& box) {
    if (enters(parent, box)) return read_children(reader, box);
    if (parent.empty() && box.is("mdat")) {
        reader.layout.media.push_back({box.payload, box.end});
    } else if (parent == "stbl" && box.is("stco")) {
        return read_chunk_offsets(reader, box, 4);
    } else if (parent == "stbl" && box.is("co64")) {
        return read_chunk_offsets(reader, box, 8);
    } else if (parent == "traf" && box.is("tfhd")) {
        return read_fragment_base(reader, box);
    } else if (parent == "mfra" && box.is("tfra")) {
        return read_fragment_index(reader, box);
    }
    return {};
}

std::uint64_t moved(std::uint64_t position, std::uint64_t from, std::int64_t delta) {
    return position >= from ? position + static_cast<std::uint64_t>(delta) : position;
}

Status shift_values(Mp4OffsetTable& table, std::uint64_t from, std::int64_t delta) {
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const std::uint64_t value = moved(table.value(i), from, delta);
        if (table.width == 4 && value > 0xFFFFFFFF)
            return fail(std::string(mp4_32_bit_bounds_text));
        write_be(table.bytes, std::size_t{i} * table.stride, value, table.width);
    }
    return {};
}

}  // namespace

std::uint64_t Mp4OffsetTable::value(std::uint32_t index) const {
    return read_be(bytes, std::size_t{index} * stride, width);
}

Result<Mp4MediaLayout> read_mp4_media_layout(const media_io::CallerStream& stream,
                                             std::uint64_t length) {
    LayoutReader reader{stream, {0, max_layout_headers}, {}, 0};
    reader.layout.length = length;
    KELU_TRY(for_each_mp4_box(stream, 0, length, reader.headers,
                              [&](const Mp4BoxHeader& box) { return read_box(reader, "", box); }));
    return std::move(reader.layout);
}

bool chunk_offsets_in_media(const Mp4MediaLayout& layout) {
    // The spans are top-level boxes in file order, so sorted and apart.
    const auto inside = [&layout](std::uint64_t value) {
        const auto after = std::ranges::upper_bound(layout.media, value, {}, &Mp4MediaSpan::start);
        return after != layout.media.begin() && value <= std::prev(after)->end;
    };
    for (const Mp4OffsetTable& table : layout.tables) {
        if (table.kind != Mp4OffsetKind::Chunk) continue;
        for (std::uint32_t i = 0; i < table.count; ++i) {
            if (!inside(table.value(i))) return false;
        }
    }
    return true;
}

Result<Mp4MediaLayout> shifted_mp4_media_layout(const Mp4MediaLayout& layout, std::uint64_t from,
                                                std::int64_t delta) {
    Mp4MediaLayout shifted = layout;
    shifted.length = layout.length + static_cast<std::uint64_t>(delta);
    for (Mp4MediaSpan& span : shifted.media) {
        span.start = moved(span.start, from, delta);
        span.end = moved(span.end, from, delta);
    }
    for (Mp4OffsetTable& table : shifted.tables) {
        table.first = moved(table.first, from, delta);
        KELU_TRY(shift_values(table, from, delta));
    }
    return shifted;
}

Status write_mp4_offset_tables(const media_io::CallerStream& stream, const Mp4MediaLayout& before,
                               const Mp4MediaLayout& after) {
    for (std::size_t i = 0; i < after.tables.size(); ++i) {
        const Mp4OffsetTable& table = after.tables[i];
        if (table.bytes == before.tables[i].bytes) continue;
        KELU_TRY(media_io::caller_stream_seek(stream, media_io::SeekFromStart{table.first}));
        KELU_TRY(media_io::caller_stream_write_all(
            stream, std::span(reinterpret_cast<const std::uint8_t*>(table.bytes.data()),
                              table.bytes.size())));
    }
    return {};
}

}  // namespace kelu::media
