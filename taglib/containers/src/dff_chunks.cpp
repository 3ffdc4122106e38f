/*
 * Reads, checks and builds DSDIFF chunks, from a stream or from bytes in memory. Both reading
 * routes go through header_from_bytes, whose fit test is what lets callers add up extents and
 * fetch pad bytes without leaving the range. read_dff_chunk_list reads headers and pad bytes only,
 * so payloads are loaded later, one chunk at a time. Nonzero padding in a stream is noted in the
 * caller's reasons instead of ending the read.
 */
#include "dff_chunks.hpp"

#include <algorithm>

#include "kelu/byte_reader.hpp"
#include "kelu/bytes.hpp"

namespace kelu::containers {
namespace {

constexpr std::string_view extent_exceeds_text = "DFF chunk extent exceeds bounds";
constexpr std::string_view invalid_header_text = "Invalid DFF chunk header/extent";

// The size test comes first so that id[0] exists. Bytes from 0x80 up fail whether char is signed
// or not: they are either negative or above 0x7E.
bool valid_chunk_id(std::string_view id) {
    return id.size() == 4 && id[0] != ' ' &&
           std::ranges::all_of(id, [](char byte) { return byte >= 0x20 && byte <= 0x7E; });
}

// Whether 12 + size + pad fits in the `room` bytes from the chunk's start,
// compared without wrapping (a size near 2^64 must not sum to a small number).
bool chunk_fits(std::uint64_t size, std::uint64_t room) {
    if (room < dff_chunk_header_size) return false;
    // With a room of 15, three bytes are left for the payload: a size of 2 fits, but 3 does not,
    // as its pad byte would be the 16th.
    const std::uint64_t payload_room = room - dff_chunk_header_size;
    return size <= payload_room && (size & 1) <= payload_room - size;
}

// The header of 12 stored bytes, checked against the room it has.
Result<DffChunk> header_from_bytes(std::string_view bytes, std::uint64_t offset,
                                   std::uint64_t room) {
    // The bytes may run on past the header, as split_dff_chunks passes the whole rest of its
    // payload; only the first twelve are read.
    ByteReader reader(bytes);
    DffChunk chunk{offset, 0, std::string(reader.take(4))};
    chunk.size = reader.u64be();
    if (!reader.ok() || !valid_chunk_id(chunk.id) || !chunk_fits(chunk.size, room)) {
        return fail(std::string(invalid_header_text));
    }
    return chunk;
}

}  // namespace

void add_dff_read_only_reason(std::vector<std::string>& reasons, std::string_view text) {
    if (reasons.size() >= max_dff_read_only_reasons ||
        std::ranges::find(reasons, text) != reasons.end())
        return;
    reasons.emplace_back(text);
}

Result<DffChunk> read_dff_chunk_header(const media_io::CallerStream& stream, std::uint64_t offset,
                                       std::uint64_t end, std::vector<std::string>& reasons) {
    // The first test keeps the subtraction from wrapping.
    if (end < offset || end - offset < dff_chunk_header_size)
        return fail(std::string(extent_exceeds_text));
    KELU_TRY_ASSIGN(const std::string bytes,
                    media_io::caller_stream_read_at(stream, offset, dff_chunk_header_size));
    KELU_TRY_ASSIGN(DffChunk chunk, header_from_bytes(bytes, offset, end - offset));
    if (chunk.size & 1) {
        KELU_TRY_ASSIGN(
            const std::string pad,
            media_io::caller_stream_read_at(stream, dff_payload_offset(chunk) + chunk.size, 1));
        if (pad[0] != '\0')
            add_dff_read_only_reason(reasons, "Nonzero DFF alignment padding retained read only");
    }
    return chunk;
}

Result<std::vector<DffChunk>> read_dff_chunk_list(const media_io::CallerStream& stream,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::vector<std::string>& reasons) {
    std::vector<DffChunk> chunks;
    for (std::uint64_t position = start; position < end;) {
        if (chunks.size() == max_dff_chunks) return fail("DFF chunk count exceeds bounds");
        KELU_TRY_ASSIGN(DffChunk chunk, read_dff_chunk_header(stream, position, end, reasons));
        // An extent is at least 12 and no more than the bytes left, so the loop advances on each
        // pass and stops exactly at end. A start at or past end gives an empty list.
        position += dff_chunk_extent(chunk);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

Result<std::string> read_dff_chunk_payload(const media_io::CallerStream& stream,
                                           const DffChunk& chunk) {
    if (chunk.size > max_dff_payload_bytes) return fail("DFF metadata exceeds 16 MiB");
    return media_io::caller_stream_read_at(stream, dff_payload_offset(chunk), chunk.size);
}

std::vector<DffChunk> dff_chunks_with_id(std::span<const DffChunk> chunks, std::string_view id) {
    std::vector<DffChunk> found;
    for (const DffChunk& chunk : chunks) {
        if (chunk.id == id) found.push_back(chunk);
    }
    return found;
}

Result<DffChunk> require_single_dff_chunk(std::span<const DffChunk> chunks, std::string_view id) {
    std::vector<DffChunk> found = dff_chunks_with_id(chunks, id);
    if (found.size() != 1) return fail("DFF requires one " + std::string(id) + " chunk");
    return std::move(found.front());
}

std::string build_dff_chunk(std::string_view id, std::string_view payload) {
    std::string chunk(id);
    // The size is written without the pad byte: a payload of 3 bytes stores 3 and yields a chunk
    // of 12 + 3 + 1 = 16 bytes.
    append_be64(chunk, payload.size());
    chunk += payload;
    if (payload.size() & 1) chunk.push_back('\0');
    return chunk;
}

Result<std::vector<DffStoredChunk>> split_dff_chunks(std::string_view payload) {
    std::vector<DffStoredChunk> chunks;
    for (std::size_t position = 0; position < payload.size();) {
        const std::size_t room = payload.size() - position;
        if (room < dff_chunk_header_size) return fail(std::string(extent_exceeds_text));
        KELU_TRY_ASSIGN(const DffChunk header,
                        header_from_bytes(payload.substr(position), position, room));
        const std::size_t extent = static_cast<std::size_t>(dff_chunk_extent(header));
        // Both views point into payload and not into header, whose id string dies at the end of
        // each pass. The caller must keep the payload's bytes alive while it uses the result. The
        // pad byte is not examined here but stays part of the stored bytes.
        chunks.push_back({payload.substr(position, 4), payload.substr(position, extent)});
        position += extent;
    }
    return chunks;
}

}  // namespace kelu::containers
