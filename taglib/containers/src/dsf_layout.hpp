// The layout of a DSF file: a fixed 92-byte header of three chunks ("DSD ",
// "fmt ", "data"), the sample data, and one ID3v2 tag that the header's
// metadata pointer names. Only the header and the tag's bytes are read; the
// sample data never is.
//
// The header, every integer little-endian:
//   0 "DSD "   4 chunk size 28   12 declared file size   20 metadata pointer (0: none)
//  28 "fmt "  32 chunk size 52   40 format version (1)   44 format id (0)
//  48 channel type   52 channel count (1-6)   56 sampling frequency (1-50,000,000)
//  60 bits per sample (1 or 8)   64 sample count per channel   72 block size (4096)
//  76 reserved (0)   80 "data"   84 data chunk size, its 12-byte head included
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/format_adapter.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

inline constexpr std::uint64_t dsf_header_size = 92;
inline constexpr std::uint64_t dsf_max_file_bytes = 4294967296;
// The ID3 block a DSF file may carry: a 16 MiB tag and its header.
inline constexpr std::uint64_t dsf_max_id3_block_bytes = 16777226;
// Where the declared file size and the metadata pointer stand, side by side.
inline constexpr std::uint64_t dsf_size_and_pointer_offset = 12;

struct DsfLayout {
    std::string id3_block;              // from the metadata pointer to the end; empty for none
    std::vector<std::string> warnings;  // the read-only reasons, in the order found
    std::uint64_t file_length = 0;      // the stream length
    // The metadata pointer, or for a file without a tag the end of the data
    // chunk: where the tag lies, or where a new one goes.
    std::uint64_t tag_offset = 0;
    std::uint64_t tag_size = 0;  // the whole tag as its header declares it; 0 without one
    bool read_only = false;      // exactly when there are warnings
};

// The id of the chunk every DSF file begins with.
inline constexpr std::string_view dsd_chunk_id = "DSD ";

// Whether a stream begins with the chunk id "DSD ".
bool recognises_dsf(const media_io::StreamSignature& head);

// Reads and checks the header and the ID3 block. A structural fault fails
// with its one text; an oddity that leaves the file readable but unsafe to
// rewrite becomes a warning ("... retained read only").
Result<DsfLayout> parse_dsf(const media_io::CallerStream& stream);

}  // namespace kelu::containers
