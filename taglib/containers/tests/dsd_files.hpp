// DSF and DSDIFF files for the tests, spelled out byte by byte from the two
// formats' layouts (nothing here reads them). Sample data is a pattern, so
// that a test sees whether an edit moved or touched it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test {

using test_support::be64;
using test_support::le32;
using test_support::le64;

// Distinct bytes, so that a misplaced byte shows.
std::string pattern_bytes(std::size_t size, unsigned seed = 0);

// A DSF file: the 92-byte header, the sample data (whole 4096-byte blocks per
// channel), then the tag and whatever follows it. Unset sizes and the pointer
// are the consistent ones: the pointer names the tag right after the data, or
// is 0 without a tag.
struct DsfFile {
    std::uint32_t format_version = 1;
    std::uint32_t format_id = 0;
    std::uint32_t channel_type = 2;
    std::uint32_t channels = 2;
    std::uint32_t frequency = 2822400;
    std::uint32_t bits_per_sample = 1;
    std::uint64_t samples = 40000;
    std::uint32_t block_size = 4096;
    std::uint32_t reserved = 0;
    std::string gap;  // between the data and the tag
    std::string tag;
    std::string trailing;  // after the tag
    std::optional<std::uint64_t> declared_size;
    std::optional<std::uint64_t> pointer;
    std::optional<std::uint64_t> data_size;  // head included

    std::uint64_t sample_bytes() const;
    std::string header() const;
    std::string bytes() const;
};

// A DSDIFF chunk: id, payload size, payload and pad byte after an odd size.
std::string dff_chunk(std::string_view id, std::string_view payload, char pad = '\0');
// A native text payload: count (u32) and the text.
std::string dff_text(std::string_view text);
std::string dff_fver(std::uint8_t major = 1, std::uint8_t minor = 5);
// "CMPR": type, count, name, and the zero byte that pads count and name to
// an even length.
std::string dff_cmpr(std::string_view type, std::string_view name);
// "PROP" with "FS  ", "CHNL" and "CMPR", then `extra` sub-chunks.
std::string dff_prop(std::string_view compression = "DSD ", std::uint16_t channels = 2,
                     std::string_view extra = {}, std::uint32_t rate = 2822400);
std::string dff_diin(std::optional<std::string_view> title, std::optional<std::string_view> artist,
                     std::string_view extra = {});

// "DST " sound data: "FRTE", then per frame "DSTF" and, when asked, a "DSTC".
struct DstSound {
    std::vector<std::string> frames;
    bool crc = false;
    std::optional<std::uint32_t> frame_count;  // default: the number of frames
    std::string chunk() const;
    // The payload offsets of the frames for a chunk that starts at `offset`.
    std::vector<std::uint64_t> frame_offsets(std::uint64_t offset) const;
};
// "DSTI" entries for frames at those offsets.
std::string dff_dsti(const std::vector<std::uint64_t>& offsets,
                     const std::vector<std::string>& frames);

// A DSDIFF file assembled from top-level chunks.
struct DffFile {
    std::vector<std::string> chunks;
    std::optional<std::uint64_t> form_size;  // default: the length - 12

    // The offset at which top-level chunk `index` starts.
    std::uint64_t offset_of(std::size_t index) const;
    std::string bytes() const;
};

// The usual DSD file: FVER, PROP (with `prop_extra`), "DSD " of `sound_bytes`,
// then `after` chunks.
DffFile dsd_dff(std::size_t sound_bytes = 4096, std::string_view prop_extra = {},
                const std::vector<std::string>& after = {});

// A chunk walk of DSDIFF bytes, for checking what an editor wrote: the chunks
// stored one after another in [start, end).
struct StoredChunk {
    std::string id;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string_view payload;
};
std::vector<StoredChunk> walk_chunks(std::string_view bytes, std::uint64_t start,
                                     std::uint64_t end);
// The top-level chunks, and the first one of an id among them (or a sub-chunk list).
std::vector<StoredChunk> top_level_chunks(std::string_view file);
StoredChunk find_chunk(const std::vector<StoredChunk>& chunks, std::string_view id);
// The sub-chunks of a chunk whose payload is a chunk list after `skip` bytes.
std::vector<StoredChunk> sub_chunks(std::string_view file, const StoredChunk& chunk,
                                    std::size_t skip = 0);

}  // namespace kelu::test
