/*
 * Validates a TAK stream's metadata and locates the end of its audio and its tag. read_tak_layout
 * checks length and signature, then read_tak_blocks walks the blocks and gathers what they say in
 * a TakBlocks. From that native_audio_end computes where the audio stops, and find_ape_trailer
 * looks for the tag at the stream's end. A layout is returned only if the two positions agree.
 */
#include "tak_layout.hpp"

#include <array>
#include <optional>

#include "ape_trailer.hpp"
#include "kelu/byte_reader.hpp"

namespace kelu::media {
namespace {

constexpr std::uint64_t min_tak_stream_bytes = 12;
constexpr std::uint64_t max_tak_stream_bytes = 4294967296;
constexpr std::uint64_t max_tak_metadata_bytes = 16777216;
constexpr std::uint64_t max_tak_blocks = 65536;
constexpr std::uint64_t block_header_bytes = 4;
constexpr std::uint32_t crc_bytes = 3;
constexpr std::uint32_t min_stream_info_bytes = 13;
constexpr std::uint32_t last_frame_block_bytes = 11;

// The types the walk treats specially; others are passed over once their CRC, if they carry one,
// has matched.
enum BlockType : std::uint8_t { EndBlock = 0, StreamInfoBlock = 1, LastFrameBlock = 7 };

constexpr std::string_view invalid_stream_text = "Invalid TAK stream";
constexpr std::string_view missing_metadata_text = "Missing TAK stream metadata/audio";
constexpr std::string_view bounds_text = "TAK metadata bounds exceeded";
constexpr std::string_view boundary_text = "TAK audio/tag boundary mismatch";

std::unexpected<Error> failure(std::string_view text) {
    return fail(std::string(text));
}

// Entry b is the CRC register after the eight bits of b are shifted through it, so tak_crc24 can
// take a whole byte per step. Entry 1 is shifted seven times to 0x800000, and the eighth shift
// brings in the polynomial: 0x864CFB. Bits above the 24th do not affect the test, so one mask at
// the end is enough.
constexpr std::array<std::uint32_t, 256> crc24_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 16;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x800000u) ? (crc << 1) ^ 0x864CFBu : crc << 1;
        table[byte] = crc & 0xFFFFFFu;
    }
    return table;
}();

bool carries_crc(std::uint8_t type) {
    return (type >= 1 && type <= 4) || type == 6 || type == LastFrameBlock;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool crc_matches(std::string_view data) {
    // Keeps the subtractions below from wrapping. Data of exactly 3 bytes is the CRC of nothing,
    // the initial value, stored as CE 04 B7.
    if (data.size() < crc_bytes) return false;
    ByteReader stored(data.substr(data.size() - crc_bytes));
    return tak_crc24(bytes_of(data.substr(0, data.size() - crc_bytes))) == stored.u24le();
}

// Where the metadata ends and what its blocks said.
struct TakBlocks {
    std::uint64_t meta_end = 0;
    bool stream_info = false;
    // Counted from the metadata end, which is not yet known when this block is read;
    // native_audio_end adds the two later.
    std::optional<std::uint64_t> last_frame_position;
    std::uint32_t last_frame_size = 0;
};

// The checks of one block's data, by its type.
Status read_block_data(std::uint8_t type, std::string_view data, TakBlocks& blocks) {
    // Comes before the fields are read, so damaged data is reported as a CRC mismatch and not as a
    // bad field.
    if (carries_crc(type) && !crc_matches(data)) return failure("TAK metadata CRC mismatch");
    if (type == StreamInfoBlock) {
        if (data.size() < min_stream_info_bytes || blocks.stream_info) {
            return failure("Ambiguous TAK stream information");
        }
        blocks.stream_info = true;
    } else if (type == LastFrameBlock) {
        if (blocks.last_frame_position || data.size() != last_frame_block_bytes) {
            return failure("Invalid TAK last-frame location");
        }
        ByteReader reader(data);
        // Read in its own statement because the operands of | have no fixed order of evaluation.
        // Bytes 01 00 00 00 02 give low 1 and high 2, so position 0x200000001.
        const std::uint64_t low = reader.u32le();
        blocks.last_frame_position = low | std::uint64_t{reader.u8()} << 32;
        blocks.last_frame_size = reader.u24le();
        if (blocks.last_frame_size == 0) return failure("Empty TAK last frame");
    }
    return {};
}

Result<TakBlocks> read_tak_blocks(const media_io::CallerStream& stream, std::uint64_t length) {
    TakBlocks blocks;
    std::uint64_t position = tak_signature.size();
    std::uint64_t total = 0;
    for (std::uint64_t count = 0;; ++count) {
        // Cannot wrap: the caller has checked that the length is at least 12, and each earlier
        // block was found to end within the stream.
        if (block_header_bytes > length - position) return failure("Truncated TAK metadata block");
        KELU_TRY_ASSIGN(const std::string header,
                        read_tak_span(stream, position, block_header_bytes));
        ByteReader reader(header);
        // The top bit is not part of the type: 0x81 is type 1.
        const auto type = static_cast<std::uint8_t>(reader.u8() & 0x7F);
        const std::uint32_t size = reader.u24le();
        const std::uint64_t data_start = position + block_header_bytes;
        if (type == EndBlock) {
            if (size != 0) return failure("Nonempty TAK end block");
            blocks.meta_end = data_start;
            return blocks;
        }
        // At most 65,536 blocks before the end block.
        if (count >= max_tak_blocks) return failure(missing_metadata_text);
        // Headers count towards the limit, so a single block of 16,777,215 bytes already exceeds
        // it with its 4 header bytes. Both bounds are checked before the data is read, so a false
        // size causes no large read.
        total += block_header_bytes + size;
        if (size > length - data_start || total > max_tak_metadata_bytes)
            return failure(bounds_text);
        KELU_TRY_ASSIGN(const std::string data, read_tak_span(stream, data_start, size));
        KELU_TRY(read_block_data(type, data, blocks));
        position = data_start + size;
    }
}

Result<std::uint64_t> native_audio_end(const TakBlocks& blocks, std::uint64_t length) {
    // Only a lower bound in this case; the caller tells the two apart by last_frame_known.
    if (!blocks.last_frame_position) return blocks.meta_end;
    // With metadata ending at 100, a position of 5000 and a size of 300, the audio ends at 5400.
    const std::uint64_t end =
        blocks.meta_end + *blocks.last_frame_position + blocks.last_frame_size;
    // The position has 40 bits and the metadata end lies within 4 GiB: no overflow.
    if (end > length) return failure("TAK last frame exceeds stream");
    return end;
}

}  // namespace

bool recognises_tak(const media_io::StreamSignature& head) {
    return media_io::signature_text(head).starts_with(tak_signature);
}

std::uint32_t tak_crc24(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xB704CEu;
    for (const std::uint8_t byte : bytes) {
        // The mask keeps the register to 24 bits, so the shift by 16 yields its top byte alone in
        // the next round.
        crc = ((crc << 8) ^ crc24_table[((crc >> 16) ^ byte) & 0xFFu]) & 0xFFFFFFu;
    }
    return crc;
}

Result<std::string> read_tak_span(const media_io::CallerStream& stream, std::uint64_t offset,
                                  std::uint64_t length) {
    // Also keeps the cast below lossless where size_t has 32 bits.
    if (length > max_tak_metadata_bytes) return fail("TAK metadata exceeds 16 MiB");
    return media_io::caller_stream_read_at(stream, offset, static_cast<std::size_t>(length));
}

Result<TakLayout> read_tak_layout(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    if (length < min_tak_stream_bytes || length > max_tak_stream_bytes) {
        return failure(invalid_stream_text);
    }
    KELU_TRY_ASSIGN(const std::string signature, read_tak_span(stream, 0, tak_signature.size()));
    if (signature != tak_signature) return failure(invalid_stream_text);
    KELU_TRY_ASSIGN(const TakBlocks blocks, read_tak_blocks(stream, length));
    // At least one byte must follow the end block.
    if (!blocks.stream_info || length <= blocks.meta_end) return failure(missing_metadata_text);

    TakLayout layout;
    layout.last_frame_known = blocks.last_frame_position.has_value();
    KELU_TRY_ASSIGN(layout.native_audio_end, native_audio_end(blocks, length));
    // An unknown end is passed as none, since native_audio_end then holds the metadata end, which
    // is not where the audio stops.
    const std::optional<std::uint64_t> audio_end =
        layout.last_frame_known ? std::optional(layout.native_audio_end) : std::nullopt;
    KELU_TRY_ASSIGN(ApeTrailer trailer, find_ape_trailer(stream, length, audio_end));
    layout.tag = std::move(trailer.tag);
    layout.ape_offset = trailer.ape_offset;
    layout.ape_size = trailer.ape_size;
    layout.secondary_id3v1_present = trailer.id3v1_present;
    // Holds for a stream without a tag too, where the offset is the trailer's. If the last frame
    // ends at 5400, an offset of 5401 is refused.
    if (layout.ape_offset < blocks.meta_end ||
        (layout.last_frame_known && layout.ape_offset != layout.native_audio_end)) {
        return failure(boundary_text);
    }
    return layout;
}

JsonValue tak_layout_json(JsonValue report, const TakLayout& layout) {
    report["format"] = "Tak";
    report["apeOffset"] = layout.ape_offset;
    report["apeSize"] = layout.ape_size;
    report["nativeAudioEnd"] =
        layout.last_frame_known ? JsonValue(layout.native_audio_end) : JsonValue(nullptr);
    report["secondaryId3v1Present"] = layout.secondary_id3v1_present;
    return report;
}

}  // namespace kelu::media
