#include "riff_chunks.hpp"

#include <algorithm>

#include "kelu/byte_reader.hpp"
#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

bool is_chunk_id(std::string_view id) {
    return id.size() == 4 && std::ranges::all_of(id, [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte >= 0x20 && byte <= 0x7F;
           });
}

std::uint32_t read_size(std::string_view bytes, std::size_t at, bool big_endian) {
    return big_endian ? read_be32(bytes, at) : read_le32(bytes, at);
}

// Whether the byte after an odd body at `offset` pads it.
Result<bool> takes_pad_byte(const CallerStream& stream, std::uint64_t offset,
                            std::uint64_t length) {
    if (offset >= length) return false;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(5, length - offset));
    const Result<std::string> after = caller_stream_read_at(stream, offset, count);
    if (!after) return std::unexpected(after.error());
    const std::string_view bytes = *after;
    return bytes.front() == '\0' || is_chunk_id(bytes.substr(1));
}

}  // namespace

Result<RiffId3Chunk> find_riff_id3_chunk(const CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t length, caller_stream_length(stream));
    if (length < 12) return fail("Primary tag unavailable");
    KELU_TRY_ASSIGN(const std::string head, caller_stream_read_at(stream, 0, 12));
    RiffId3Chunk form;
    if (head.starts_with("FORM")) {
        form.big_endian = true;
    } else if (!head.starts_with("RIFF")) {
        return fail("Primary tag unavailable");
    }
    form.form_size = read_size(head, 4, form.big_endian);
    form.stream_length = length;
    form.whole = true;
    std::uint64_t offset = 12;
    while (offset + 8 <= length) {
        KELU_TRY_ASSIGN(const std::string header, caller_stream_read_at(stream, offset, 8));
        const std::string_view id = std::string_view(header).substr(0, 4);
        const RiffChunk chunk{offset, read_size(header, 4, form.big_endian)};
        if (!is_chunk_id(id) || chunk.size > length - chunk.body_offset()) {
            form.whole = false;
            break;
        }
        if (!form.id3 && (id == "ID3 " || id == "id3 ")) form.id3 = chunk;
        offset = chunk.body_offset() + chunk.size;
        if (offset % 2 != 0) {
            KELU_TRY_ASSIGN(const bool padded, takes_pad_byte(stream, offset, length));
            if (padded) ++offset;
        }
        form.chunks_end = offset;
    }
    return form;
}

std::string riff_size_bytes(const RiffId3Chunk& form, std::uint32_t size) {
    std::string bytes;
    if (form.big_endian) {
        append_be32(bytes, size);
    } else {
        append_le32(bytes, size);
    }
    return bytes;
}

}  // namespace kelu::media
