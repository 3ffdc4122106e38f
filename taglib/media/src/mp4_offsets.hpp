// Where an MP4 file's media data lies and every stored offset that points
// into the file by its absolute position: the chunk offsets of each track
// ("stco", 32-bit; "co64", 64-bit; in moov/trak/mdia/minf/stbl), the base
// data offset of a track fragment header ("tfhd" in moof/traf, when its flag
// 0x000001 is set) and the fragment offsets of the random-access index
// ("tfra" in mfra). When bytes are inserted into the file, every such offset
// behind the insertion must move with the bytes it points at, or the audio
// is lost although every box still reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

inline constexpr std::string_view mp4_32_bit_bounds_text =
    "MP4 sizes or offsets would exceed 32 bits; original retained";

enum class Mp4OffsetKind : std::uint8_t { Chunk, FragmentBase, FragmentIndex };

// One table of offsets as stored: `count` offsets of `width` bytes (4 or 8,
// big-endian), `stride` bytes apart, the first at `first`. `bytes` holds the
// stored region from the first offset to the end of the last.
struct Mp4OffsetTable {
    Mp4OffsetKind kind = Mp4OffsetKind::Chunk;
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t width = 4;
    std::uint32_t stride = 4;
    std::string bytes;

    std::uint64_t value(std::uint32_t index) const;
    bool operator==(const Mp4OffsetTable&) const = default;
};

// The payload of one top-level "mdat".
struct Mp4MediaSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const Mp4MediaSpan&) const = default;
};

struct Mp4MediaLayout {
    std::uint64_t length = 0;            // of the whole stream
    std::vector<Mp4OffsetTable> tables;  // in file order
    std::vector<Mp4MediaSpan> media;     // in file order
    bool operator==(const Mp4MediaLayout&) const = default;
};

// Reads the layout of a stream of `length` bytes. Only the boxes on the
// paths above are entered, so nesting is bounded; at most 1,048,576 headers
// are read. Errors: the box header texts of mp4_boxes.hpp, "Malformed MP4
// offset table" (a table larger than its box, a "tfra" of an unknown
// version), "MP4 offset tables exceed 64 MiB" (all tables together).
Result<Mp4MediaLayout> read_mp4_media_layout(const media_io::CallerStream& stream,
                                             std::uint64_t length);

// Whether every chunk offset lies in a media payload, its end included (a
// chunk of empty samples may stand there).
bool chunk_offsets_in_media(const Mp4MediaLayout& layout);

// The layout once the bytes from `from` on have moved by `delta`: the
// length, the media spans, where the tables are stored and the offsets they
// hold that point at `from` or beyond. Fails with "MP4 sizes or offsets
// would exceed 32 bits; original retained" when a 32-bit offset would not
// hold its new value.
Result<Mp4MediaLayout> shifted_mp4_media_layout(const Mp4MediaLayout& layout, std::uint64_t from,
                                                std::int64_t delta);

// Writes, at its place in `after`, every table whose bytes differ from its
// counterpart in `before` (the layout shifted_mp4_media_layout was given).
Status write_mp4_offset_tables(const media_io::CallerStream& stream, const Mp4MediaLayout& before,
                               const Mp4MediaLayout& after);

}  // namespace kelu::media
