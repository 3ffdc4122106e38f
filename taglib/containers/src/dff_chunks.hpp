// The chunk framing of a DSDIFF file, the same at every level of nesting
// (all numbers big-endian):
//
//   0   4 bytes   chunk id, four bytes 0x20-0x7E, the first not a space
//   4   8 bytes   payload size, not counting the pad byte
//   12  size      payload
//   ..  0 or 1    a pad byte after an odd-sized payload, expected to be 0
//
// The next chunk begins right after the pad byte, and a list of chunks fills
// its byte range exactly. Payload reads are bounded by 16 MiB.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

inline constexpr std::uint64_t dff_chunk_header_size = 12;
inline constexpr std::uint64_t max_dff_payload_bytes = 16777216;
inline constexpr std::size_t max_dff_chunks = 65536;
inline constexpr std::size_t max_dff_read_only_reasons = 128;

struct DffChunk {
    std::uint64_t offset = 0;  // of the chunk header in the stream
    std::uint64_t size = 0;    // the declared payload size
    std::string id;            // the four id bytes as stored
};

// The payload's position, and the bytes the chunk takes with header and pad.
inline std::uint64_t dff_payload_offset(const DffChunk& chunk) {
    return chunk.offset + dff_chunk_header_size;
}
inline std::uint64_t dff_chunk_extent(const DffChunk& chunk) {
    return dff_chunk_header_size + chunk.size + (chunk.size & 1);
}

// Appends a read-only reason unless an equal one is listed or 128 are.
void add_dff_read_only_reason(std::vector<std::string>& reasons, std::string_view text);

// The chunk header at `offset` in a range that ends at `end`. Errors: "DFF
// chunk extent exceeds bounds" (fewer than 12 bytes left), "Invalid DFF chunk
// header/extent" (an id of other bytes, or a chunk that does not fit; the sizes
// are compared without wrapping) and the stream's texts. A nonzero pad byte
// adds "Nonzero DFF alignment padding retained read only".
Result<DffChunk> read_dff_chunk_header(const media_io::CallerStream& stream, std::uint64_t offset,
                                       std::uint64_t end, std::vector<std::string>& reasons);

// The chunks that fill [start, end) exactly; more than 65,536 fail with "DFF
// chunk count exceeds bounds".
Result<std::vector<DffChunk>> read_dff_chunk_list(const media_io::CallerStream& stream,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::vector<std::string>& reasons);

// The payload; above 16 MiB "DFF metadata exceeds 16 MiB".
Result<std::string> read_dff_chunk_payload(const media_io::CallerStream& stream,
                                           const DffChunk& chunk);

// The only chunk of that id, else "DFF requires one {id} chunk".
Result<DffChunk> require_single_dff_chunk(std::span<const DffChunk> chunks, std::string_view id);

// The chunks of one id, in order.
std::vector<DffChunk> dff_chunks_with_id(std::span<const DffChunk> chunks, std::string_view id);

// A chunk's bytes: the id, the payload size, the payload and a zero pad byte
// after an odd-sized payload.
std::string build_dff_chunk(std::string_view id, std::string_view payload);

// The chunks stored one after another in payload bytes held in memory; a
// chunk that does not fit fails as read_dff_chunk_header does.
struct DffStoredChunk {
    std::string_view id;
    std::string_view bytes;  // header, payload and pad byte
};
Result<std::vector<DffStoredChunk>> split_dff_chunks(std::string_view payload);

}  // namespace kelu::containers
