// The chunks of a WAV (RIFF, little-endian sizes) or AIFF (FORM, big-endian)
// file, walked the way TagLib walks them, so that the ID3v2 chunk found here
// is the one TagLib reads and the chunks counted here are the ones TagLib
// would hold in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// TagLib keeps a record of every chunk of the form before it looks at one, so
// a form of many empty chunks costs time and memory without bound: the walks
// stop there.
inline constexpr std::uint32_t max_form_chunks = 65536;
inline constexpr std::string_view form_chunk_limit_text = "RIFF/AIFF form exceeds 65536 chunks";

struct RiffChunk {
    std::uint64_t header_offset = 0;  // of the id and the 32-bit size
    std::uint32_t size = 0;           // of the body, without its pad byte

    std::uint64_t body_offset() const { return header_offset + 8; }
};

// What an editor of the ID3v2 chunk needs of the form.
struct RiffId3Chunk {
    bool big_endian = false;
    std::uint32_t form_size = 0;  // as stored at offset 4
    // The first chunk named "ID3 " or "id3 ", if any.
    std::optional<RiffChunk> id3;
    // The first byte behind the last chunk of the walk (and behind its pad
    // byte when there is one): where a new chunk goes.
    std::uint64_t chunks_end = 12;
    // Whether the walk ended with the stream rather than at a chunk it could
    // not take (a bad id, a size past the end).
    bool whole = false;
    // The chunks of the walk: what TagLib holds when it reads the form.
    std::uint32_t chunk_count = 0;
    std::uint64_t stream_length = 0;
};

// From offset 12 to the end of the stream, chunk by chunk, as long as a
// chunk's id is four bytes of 0x20-0x7F and its body lies inside the stream;
// an odd body is followed by a pad byte when that byte is zero or the bytes
// after it are a chunk id. Fails with "Primary tag unavailable" unless the
// stream begins "RIFF" or "FORM", with form_chunk_limit_text at a chunk past
// max_form_chunks; stream failures give their text.
Result<RiffId3Chunk> find_riff_id3_chunk(const media_io::CallerStream& stream);

// The same walk over a stream TagLib is about to read as WAV or AIFF: fails
// only with form_chunk_limit_text or a stream failure's text (a stream that is
// no RIFF or FORM form passes, for TagLib to refuse).
Status check_riff_chunk_count(const media_io::CallerStream& stream);

// A 32-bit size in the form's byte order.
std::string riff_size_bytes(const RiffId3Chunk& form, std::uint32_t size);

}  // namespace kelu::media
