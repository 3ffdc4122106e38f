/*
 * Finds the "fLaC" marker and steps from one metadata block header to the next; the bodies are
 * left to the visitor. Both walks take the stream's reported length, search for the marker and
 * hand over to one shared loop, which starts 4 bytes behind it. They part over a missing marker, a
 * cut-off block and type 127: errors for the strict walk, but a quiet end or a step onward for the
 * count check. The two header functions at the end mirror each other.
 */
#include "flac_blocks.hpp"

#include <optional>
#include <string>

#include "header_window.hpp"
#include "kelu/byte_reader.hpp"
#include "leading_tags.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view truncated_flac_block_text = "Truncated FLAC metadata block";
constexpr std::string_view invalid_flac_block_text = "Invalid FLAC metadata block";
constexpr std::string_view no_flac_marker_text = "FLAC stream marker not found";
constexpr std::size_t max_flac_junk_bytes = 1024;

// Where "fLaC" stands: past the leading ID3v2 tags, within 1,024 junk bytes;
// none when it stands nowhere there.
Result<std::optional<std::uint64_t>> flac_marker_offset(const media_io::CallerStream& stream,
                                                        std::uint64_t stream_length) {
    // The 4 extra bytes let a marker that starts after exactly 1,024 junk bytes be seen whole.
    KELU_TRY_ASSIGN(const LeadingTags tags,
                    read_leading_id3_tags(stream, stream_length, max_flac_junk_bytes + 4));
    const std::size_t marker = tags.window.find("fLaC");
    if (marker == std::string::npos || marker > max_flac_junk_bytes) return std::nullopt;
    return tags.end + marker;
}

// The walk proper, from the first block header at `begin`. What the strict
// walk fails at, the count of the blocks TagLib would read ends at: a header
// or body past the end of the stream. Only the strict walk stops at type 127,
// which TagLib reads on past.
Result<FlacMetadataSpan> walk_blocks_from(const media_io::CallerStream& stream, std::uint64_t begin,
                                          std::uint64_t stream_length, bool strict,
                                          const std::function<Status(const FlacBlock&)>& visit) {
    HeaderWindow window(stream, stream_length);
    std::uint64_t offset = begin;
    for (std::uint32_t count = 1;; ++count) {
        // The offset is compared first so that the unsigned subtraction cannot wrap.
        const bool header_inside =
            offset <= stream_length && stream_length - offset >= flac_block_header_bytes;
        if (!header_inside) break;
        KELU_TRY_ASSIGN(const std::string_view header,
                        window.read(offset, flac_block_header_bytes));
        const FlacBlock block = decode_flac_block_header(header, offset);
        if (strict && block.type == flac_invalid_block)
            return fail(std::string(invalid_flac_block_text));
        // The header lies inside, so this subtraction cannot wrap either. In a stream of 100
        // bytes, a header at 90 leaves 6 for the body: length 6 passes, 7 ends the walk.
        if (block.length > stream_length - block.body_offset()) break;
        // Counting from 1 lets block 65,536 through and refuses the next before it is visited. A
        // cut-off block has already ended the walk above, whatever its number.
        if (count > max_flac_blocks) return fail(std::string(flac_block_limit_text));
        if (visit) KELU_TRY(visit(block));
        // Even an empty block moves the offset on by its 4 header bytes, so the loop advances
        // every round.
        offset = block.body_offset() + block.length;
        if (block.last) return FlacMetadataSpan{begin, offset};
    }
    if (strict) return fail(std::string(truncated_flac_block_text));
    return FlacMetadataSpan{begin, offset};
}

}  // namespace

Result<FlacMetadataSpan> walk_flac_blocks(const media_io::CallerStream& stream,
                                          const std::function<Status(const FlacBlock&)>& visit) {
    KELU_TRY_ASSIGN(const std::uint64_t stream_length,
                    media_io::caller_stream_reported_length(stream));
    KELU_TRY_ASSIGN(const std::optional<std::uint64_t> marker,
                    flac_marker_offset(stream, stream_length));
    if (!marker) return fail(std::string(no_flac_marker_text));
    return walk_blocks_from(stream, *marker + 4, stream_length, true, visit);
}

Status check_flac_block_count(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t stream_length,
                    media_io::caller_stream_reported_length(stream));
    KELU_TRY_ASSIGN(const std::optional<std::uint64_t> marker,
                    flac_marker_offset(stream, stream_length));
    if (!marker) return {};
    // Without a visitor the loop only counts, and the span it returns is dropped.
    KELU_TRY(walk_blocks_from(stream, *marker + 4, stream_length, false, nullptr));
    return {};
}

FlacBlock decode_flac_block_header(std::string_view header, std::uint64_t offset) {
    ByteReader reader(header);
    const std::uint8_t flags = reader.u8();
    // The flags byte is already read, so the length comes from the next three bytes: 84 00 01 00
    // is type 4, flagged last, length 256.
    return FlacBlock{static_cast<std::uint8_t>(flags & 0x7F), (flags & 0x80) != 0, offset,
                     reader.u24be()};
}

std::string flac_block_header(std::uint8_t type, bool last, std::uint32_t length) {
    // Each cast keeps the low 8 bits, so a length above max_flac_block_bytes would lose its top
    // bits silently; callers must check it first.
    return {static_cast<char>(type | (last ? 0x80 : 0x00)), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length)};
}

}  // namespace kelu::media
