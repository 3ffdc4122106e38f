#include "flac_blocks.hpp"

#include <algorithm>
#include <string>

#include "kelu/byte_reader.hpp"
#include "kelu/id3/legacy.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view truncated_flac_block_text = "Truncated FLAC metadata block";
constexpr std::string_view invalid_flac_block_text = "Invalid FLAC metadata block";
constexpr std::string_view no_flac_marker_text = "FLAC stream marker not found";
constexpr std::uint8_t flac_invalid_block = 127;
constexpr std::size_t max_flac_junk_bytes = 1024;

Result<std::string> read_inside(const CallerStream& stream, std::uint64_t offset,
                                std::size_t length, std::uint64_t stream_length) {
    if (offset > stream_length || length > stream_length - offset) {
        return fail(std::string(truncated_flac_block_text));
    }
    return caller_stream_read_at(stream, offset, length);
}

// Where "fLaC" stands: past a leading ID3v2 tag, within 1,024 junk bytes.
Result<std::uint64_t> flac_marker_offset(const CallerStream& stream, std::uint64_t stream_length) {
    KELU_TRY_ASSIGN(
        const std::string head,
        read_inside(stream, 0, static_cast<std::size_t>(std::min<std::uint64_t>(10, stream_length)),
                    stream_length));
    const auto tag_size = id3::parse_legacy_header(head);
    const std::uint64_t start = tag_size ? *tag_size : 0;
    if (start >= stream_length) return fail(std::string(no_flac_marker_text));
    const auto window_size =
        std::min<std::uint64_t>(max_flac_junk_bytes + 4, stream_length - start);
    KELU_TRY_ASSIGN(
        const std::string window,
        read_inside(stream, start, static_cast<std::size_t>(window_size), stream_length));
    const std::size_t marker = window.find("fLaC");
    if (marker == std::string::npos || marker > max_flac_junk_bytes)
        return fail(std::string(no_flac_marker_text));
    return start + marker;
}

}  // namespace

Result<FlacMetadataSpan> walk_flac_blocks(const CallerStream& stream,
                                          const std::function<Status(const FlacBlock&)>& visit) {
    KELU_TRY_ASSIGN(const std::uint64_t stream_length, caller_stream_length(stream));
    KELU_TRY_ASSIGN(const std::uint64_t marker, flac_marker_offset(stream, stream_length));
    const FlacMetadataSpan span{marker + 4, marker + 4};
    std::uint64_t offset = span.begin;
    for (bool last = false; !last;) {
        KELU_TRY_ASSIGN(const std::string header,
                        read_inside(stream, offset, flac_block_header_bytes, stream_length));
        ByteReader reader(header);
        const std::uint8_t flags = reader.u8();
        const FlacBlock block{static_cast<std::uint8_t>(flags & 0x7F), (flags & 0x80) != 0, offset,
                              reader.u24be()};
        if (block.type == flac_invalid_block) return fail(std::string(invalid_flac_block_text));
        if (block.length > stream_length - block.body_offset())
            return fail(std::string(truncated_flac_block_text));
        KELU_TRY(visit(block));
        last = block.last;
        offset = block.body_offset() + block.length;
    }
    return FlacMetadataSpan{span.begin, offset};
}

std::string flac_block_header(std::uint8_t type, bool last, std::uint32_t length) {
    return {static_cast<char>(type | (last ? 0x80 : 0x00)), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length)};
}

}  // namespace kelu::media
