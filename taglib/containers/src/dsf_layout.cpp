/*
 * Reads the fixed 92-byte header of a DSF file and the ID3 block its pointer names, and turns them
 * into a layout that the report and the editor share. Problems fall into two groups: a header that
 * cannot be relied on for positions and sizes, or describes unsupported audio, ends the parse with
 * an error, while merely unfamiliar content adds a warning. One warning is enough to make the
 * layout read only. The checks run in a fixed order, as later arithmetic relies on ranges proved
 * earlier.
 */
#include "dsf_layout.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "kelu/byte_reader.hpp"
#include "kelu/id3/legacy.hpp"

namespace kelu::containers {
namespace {

// The data chunk follows the "DSD " chunk of 28 bytes and the "fmt " chunk of 52, sizes that
// chunk_heads_valid insists on.
constexpr std::uint64_t data_chunk_offset = 80;
// A four-byte id and a u64 size; the size stored in the data chunk counts these 12 bytes too.
constexpr std::uint64_t data_chunk_head = 12;
constexpr std::uint64_t samples_per_block = 32768;
constexpr std::uint64_t block_bytes = 4096;
constexpr std::uint64_t id3_header_bytes = 10;
constexpr std::uint64_t max_sampling_frequency = 50000000;
// Below this limit, adding 32767 to round up to whole blocks stays under 2^64.
constexpr std::uint64_t max_sample_count =
    std::uint64_t{0} - (samples_per_block - 1);  // 2^64 - 32767

// The header's fields in their stored order.
struct DsfHeader {
    // The three ids are views into the bytes given to read_header, so that string must outlive the
    // header.
    std::string_view dsd_id;
    std::uint64_t dsd_size = 0;
    std::uint64_t declared_size = 0;
    std::uint64_t metadata_pointer = 0;
    std::string_view fmt_id;
    std::uint64_t fmt_size = 0;
    std::uint32_t format_version = 0;
    std::uint32_t format_id = 0;
    std::uint32_t channel_type = 0;
    std::uint32_t channel_count = 0;
    std::uint32_t sampling_frequency = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint64_t sample_count = 0;
    std::uint32_t block_size = 0;
    std::uint32_t reserved = 0;
    std::string_view data_id;
    std::uint64_t data_size = 0;
};

// The 92 bytes are all there, so the reader cannot fail.
DsfHeader read_header(std::string_view bytes) {
    ByteReader reader(bytes);
    DsfHeader header;
    // The reads follow the stored order without gaps; swapping or dropping one would shift every
    // field after it. Their widths add up to 28 + 52 + 12 = 92 bytes.
    header.dsd_id = reader.take(4);
    header.dsd_size = reader.u64le();
    header.declared_size = reader.u64le();
    header.metadata_pointer = reader.u64le();
    header.fmt_id = reader.take(4);
    header.fmt_size = reader.u64le();
    header.format_version = reader.u32le();
    header.format_id = reader.u32le();
    header.channel_type = reader.u32le();
    header.channel_count = reader.u32le();
    header.sampling_frequency = reader.u32le();
    header.bits_per_sample = reader.u32le();
    header.sample_count = reader.u64le();
    header.block_size = reader.u32le();
    header.reserved = reader.u32le();
    header.data_id = reader.take(4);
    header.data_size = reader.u64le();
    return header;
}

bool chunk_heads_valid(const DsfHeader& header) {
    return header.dsd_id == dsd_chunk_id && header.dsd_size == 28 && header.fmt_id == "fmt " &&
           header.fmt_size == 52 && header.data_id == "data";
}

bool audio_description_supported(const DsfHeader& header) {
    return header.format_id == 0 && header.channel_count >= 1 && header.channel_count <= 6 &&
           (header.bits_per_sample == 1 || header.bits_per_sample == 8) &&
           header.block_size == block_bytes && header.sampling_frequency >= 1 &&
           header.sampling_frequency <= max_sampling_frequency && header.sample_count != 0;
}

// Every channel fills whole blocks of 4096 bytes of 32768 samples each, for
// 1 and 8 bits per sample alike. The sample count is below 2^64 - 32767 and
// the product below 6 * 2^61, so nothing wraps.
bool data_size_matches_samples(const DsfHeader& header) {
    // Rounds up to whole blocks. Two channels of 32769 samples need (32769 + 32767) / 32768 = 2
    // blocks each, so 2 * 2 * 4096 = 16384 bytes, and the stored data size must be 16396. The
    // caller has already made sure that the data size is at least 12, so the subtraction does not
    // wrap.
    const std::uint64_t blocks = (header.sample_count + samples_per_block - 1) / samples_per_block;
    return header.data_size - data_chunk_head == header.channel_count * blocks * block_bytes;
}

bool channel_type_matches(const DsfHeader& header) {
    // The one channel count each channel type 1 to 7 stands for.
    constexpr std::array<std::uint32_t, 7> counts = {1, 2, 3, 4, 4, 5, 6};
    // The range test comes first so that the index stays within 0 to 6; types 4 and 5 both stand
    // for four channels.
    return header.channel_type >= 1 && header.channel_type <= counts.size() &&
           counts[header.channel_type - 1] == header.channel_count;
}

// Accepts a header only if its positions and sizes can be used for arithmetic. It expects `length`
// to be at least the 92 header bytes, which parse_dsf checks beforehand.
Status check_header(const DsfHeader& header, std::uint64_t length) {
    if (!chunk_heads_valid(header)) return fail("Invalid DSF chunk headers");
    if (!audio_description_supported(header)) return fail("Unsupported DSF audio description");
    // Comparing with what is left after byte 80 avoids adding to an unchecked size, which could
    // wrap.
    if (header.data_size < data_chunk_head || header.data_size > length - data_chunk_offset) {
        return fail("Invalid DSF Data extent");
    }
    // This has to come before the block calculation, whose rounding would wrap for larger counts.
    if (header.sample_count >= max_sample_count) return fail("DSF sample count overflow");
    if (!data_size_matches_samples(header)) {
        return fail("DSF sample count and padded Data size disagree");
    }
    const std::uint64_t data_end = data_chunk_offset + header.data_size;
    const std::uint64_t pointer = header.metadata_pointer;
    // A pointer of 0 means that there is no tag. Any other must lie at or behind the end of the
    // data and leave room for a ten-byte ID3 header: in a file of 1009 bytes, pointer 1000 leaves
    // nine and is refused.
    if (pointer != 0 &&
        (pointer < data_end || pointer > length || length - pointer < id3_header_bytes)) {
        return fail("Invalid DSF metadata pointer");
    }
    return {};
}

// Collects the oddities that still allow reading but not editing. It runs after check_header, so
// the end of the data is known to lie inside the file.
std::vector<std::string> read_only_reasons(const DsfHeader& header, std::uint64_t length) {
    std::vector<std::string> reasons;
    if (header.declared_size != length) {
        reasons.emplace_back(
            "Declared DSF size disagrees with physical file; metadata is read only");
    }
    if (header.format_version != 1 || header.reserved != 0) {
        reasons.emplace_back("Unknown DSF version/reserved data retained read only");
    }
    if (!channel_type_matches(header)) {
        reasons.emplace_back("Unknown/mismatched DSF channel type retained read only");
    }
    const std::uint64_t data_end = data_chunk_offset + header.data_size;
    const std::uint64_t pointer = header.metadata_pointer;
    // The file must be the header, the data and then the tag, with nothing in between. Data ending
    // at 5000 with a pointer of 5008 leaves eight unexplained bytes; so does data that ends before
    // the file does when there is no tag.
    if ((pointer == 0 && data_end != length) || (pointer != 0 && pointer != data_end)) {
        reasons.emplace_back("Unmodeled DSF bytes outside Data/ID3 retained read only");
    }
    return reasons;
}

// Reads the ID3 block at the pointer and sets the tag's size.
Status read_id3_block(const media_io::CallerStream& stream, DsfLayout& layout) {
    // The block reaches from the pointer to the end of the file, so bytes behind the tag are seen
    // as well. Its size is limited before the read, which keeps a large file from being loaded
    // whole.
    const std::uint64_t block_size = layout.file_length - layout.tag_offset;
    if (block_size > dsf_max_id3_block_bytes) return fail("DSF metadata exceeds 16 MiB");
    KELU_TRY_ASSIGN(layout.id3_block,
                    media_io::caller_stream_read_at(stream, layout.tag_offset, block_size));
    if (!layout.id3_block.starts_with("ID3"))
        return fail("DSF metadata pointer does not reference ID3");
    KELU_TRY_ASSIGN(layout.tag_size, id3::parse_legacy_header(layout.id3_block));
    // The size comes from the tag's own header and may exceed the bytes present; this check must
    // precede the substr below, which would throw.
    if (layout.tag_size > layout.id3_block.size()) return fail("Truncated DSF ID3");
    const std::string_view after_tag = std::string_view(layout.id3_block).substr(layout.tag_size);
    // Zero bytes behind the tag are accepted as filling. A single other byte adds the warning, and
    // parse_dsf then marks the file read only.
    if (std::ranges::any_of(after_tag, [](char byte) { return byte != '\0'; })) {
        layout.warnings.emplace_back(
            "Additional/unmodeled DSF trailing metadata retained read only");
    }
    return {};
}

}  // namespace

bool recognises_dsf(const media_io::StreamSignature& head) {
    return media_io::signature_text(head).starts_with(dsd_chunk_id);
}

Result<DsfLayout> parse_dsf(const media_io::CallerStream& stream) {
    DsfLayout layout;
    KELU_TRY_ASSIGN(layout.file_length, media_io::caller_stream_reported_length(stream));
    // The lower bound makes the 92-byte header read possible and keeps `length -
    // data_chunk_offset` in check_header from wrapping.
    if (layout.file_length < dsf_header_size || layout.file_length > dsf_max_file_bytes) {
        return fail("DSF size exceeds bounds");
    }
    KELU_TRY_ASSIGN(const std::string bytes,
                    media_io::caller_stream_read_at(stream, 0, dsf_header_size));
    const DsfHeader header = read_header(bytes);
    KELU_TRY(check_header(header, layout.file_length));
    // This assigns the list, so it must come before read_id3_block, which appends to it; the other
    // way round its warning would be lost.
    layout.warnings = read_only_reasons(header, layout.file_length);
    if (header.metadata_pointer != 0) {
        layout.tag_offset = header.metadata_pointer;
        KELU_TRY(read_id3_block(stream, layout));
    } else {
        // Without a tag the offset is the end of the data, which is where edit_dsf inserts a new
        // one.
        layout.tag_offset = data_chunk_offset + header.data_size;
    }
    // Set last, once both sources of warnings have run.
    layout.read_only = !layout.warnings.empty();
    return layout;
}

}  // namespace kelu::containers
