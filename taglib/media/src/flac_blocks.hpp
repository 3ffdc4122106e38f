// The metadata blocks of a FLAC stream: where "fLaC" stands (past a leading
// ID3v2 tag and up to 1,024 junk bytes) and the walk over the blocks behind
// it, which both the comment reader and the block writer stand on.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

inline constexpr std::uint8_t flac_streaminfo_block = 0;
inline constexpr std::uint8_t flac_padding_block = 1;
inline constexpr std::uint8_t flac_vorbis_comment_block = 4;
inline constexpr std::uint8_t flac_picture_block = 6;
inline constexpr std::uint8_t flac_invalid_block = 127;
inline constexpr std::size_t flac_block_header_bytes = 4;
// A block's length is a 24-bit count.
inline constexpr std::uint32_t max_flac_block_bytes = 16777215;

// One block as its header states it; its body lies inside the stream.
struct FlacBlock {
    std::uint8_t type = 0;
    bool last = false;
    std::uint64_t header_offset = 0;
    std::uint32_t length = 0;  // of the body, which follows the 4-byte header

    std::uint64_t body_offset() const { return header_offset + flac_block_header_bytes; }
};

// The block whose 4-byte header stands at `offset`.
FlacBlock decode_flac_block_header(std::string_view header, std::uint64_t offset);

// The blocks' span: from the first block header (right after "fLaC") to the
// first byte behind the last block, where the audio frames begin.
struct FlacMetadataSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// TagLib reads every metadata block into memory before it looks at one, so
// a stream of many empty blocks costs time and memory without bound: the
// walks stop there.
inline constexpr std::uint32_t max_flac_blocks = 65536;
inline constexpr std::string_view flac_block_limit_text = "FLAC metadata exceeds 65536 blocks";

// Walks the blocks in order, handing each to `visit` (whose error ends the
// walk), up to the block flagged last. Errors: "FLAC stream marker not
// found", "Truncated FLAC metadata block" (a header or body past the end of
// the stream), "Invalid FLAC metadata block" (type 127), flac_block_limit_text
// at a block past max_flac_blocks, and stream failures.
Result<FlacMetadataSpan> walk_flac_blocks(const media_io::CallerStream& stream,
                                          const std::function<Status(const FlacBlock&)>& visit);

// The same walk over a stream TagLib is about to read as FLAC, going on past
// every block TagLib may go on past: fails only with flac_block_limit_text or
// a stream failure's text (a stream the walk cannot follow to its last block
// passes, for TagLib to refuse).
Status check_flac_block_count(const media_io::CallerStream& stream);

// A block header: the type with the last-block flag, then the length.
std::string flac_block_header(std::uint8_t type, bool last, std::uint32_t length);

}  // namespace kelu::media
