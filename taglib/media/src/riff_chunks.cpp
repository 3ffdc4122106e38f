/*
 * Reads the twelve-byte head of a RIFF or FORM stream, which settles the byte order of every size,
 * then steps from chunk header to chunk header past the bodies. Both public walks share these two
 * steps and differ in what a stream with neither magic gives: a failure from one, success from the
 * other.
 */
#include "riff_chunks.hpp"

#include <algorithm>

#include "header_window.hpp"
#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view unavailable_text = "Primary tag unavailable";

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
Result<bool> takes_pad_byte(HeaderWindow& window, std::uint64_t offset, std::uint64_t length) {
    if (offset >= length) return false;
    // The possible pad byte and the four bytes of an id behind it. Nearer the end of the stream
    // fewer are read, no id can match, and only a zero byte counts as padding.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(5, length - offset));
    KELU_TRY_ASSIGN(const std::string_view bytes, window.read(offset, count));
    return bytes.front() == '\0' || is_chunk_id(bytes.substr(1));
}

// The form's head, or none for a stream that is no RIFF or FORM form.
Result<std::optional<RiffId3Chunk>> read_form_head(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    if (length < 12) return std::nullopt;
    KELU_TRY_ASSIGN(const std::string head, media_io::caller_stream_read_at(stream, 0, 12));
    RiffId3Chunk form;
    if (head.starts_with("FORM")) {
        form.big_endian = true;
    } else if (!head.starts_with("RIFF")) {
        return std::nullopt;
    }
    form.form_size = read_size(head, 4, form.big_endian);
    form.stream_length = length;
    return form;
}

// The chunks from offset 12, each header read through one window.
Status walk_chunks(const media_io::CallerStream& stream, RiffId3Chunk& form) {
    const std::uint64_t length = form.stream_length;
    HeaderWindow window(stream, length);
    form.whole = true;
    std::uint64_t offset = 12;
    for (std::uint32_t count = 1; offset + 8 <= length; ++count) {
        KELU_TRY_ASSIGN(const std::string_view header, window.read(offset, 8));
        const std::string_view id = header.substr(0, 4);
        const RiffChunk chunk{offset, read_size(header, 4, form.big_endian)};
        // The loop condition keeps the body offset within the length, so the subtraction cannot
        // wrap. With a length of 100 and a header at 80, the body starts at 88: a size of 12 is
        // taken, 13 ends the walk.
        if (!is_chunk_id(id) || chunk.size > length - chunk.body_offset()) {
            form.whole = false;
            break;
        }
        if (count > max_form_chunks) return fail(std::string(form_chunk_limit_text));
        form.chunk_count = count;
        if (!form.id3 && (id == "ID3 " || id == "id3 ")) form.id3 = chunk;
        offset = chunk.body_offset() + chunk.size;
        // The parity is that of the stream offset, not of the body size. A first chunk of size 5
        // ends at 12 + 8 + 5 = 25; padded, the next header is at 26, otherwise at 25, and an even
        // body from there ends on an odd offset too.
        if (offset % 2 != 0) {
            KELU_TRY_ASSIGN(const bool padded, takes_pad_byte(window, offset, length));
            if (padded) ++offset;
        }
        form.chunks_end = offset;
    }
    return {};
}

}  // namespace

Result<RiffId3Chunk> find_riff_id3_chunk(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(std::optional<RiffId3Chunk> form, read_form_head(stream));
    if (!form) return fail(std::string(unavailable_text));
    KELU_TRY(walk_chunks(stream, *form));
    return *form;
}

Status check_riff_chunk_count(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(std::optional<RiffId3Chunk> form, read_form_head(stream));
    if (!form) return {};
    return walk_chunks(stream, *form);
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
