// The chunk layout of a CAF file as its reader and editor see it.
//
// A CAF file is an 8-byte header ("caff", version 1, flags) followed by
// chunks, each a 12-byte head (four type bytes, a signed 64-bit big-endian
// payload size) and its payload, with no padding between them. Only a "data"
// chunk may be sized -1 (all bits set), which means that it runs to the end
// of the file. The metadata lives in the information chunk ("info"): a 32-bit
// entry count, then that many NUL-terminated key and value byte strings, then
// any bytes a writer left after the last entry, which are kept as they stand.
//
// parse_caf walks every chunk head through the caller's stream and reads only
// what the checks need: the description, the packet table's counts and the
// information payloads (16 MiB together at most). Sample data is never read.
// Oddities that leave the file readable become reasons in `warnings`; those
// the editor cannot rewrite without losing something (unknown header flags, a
// second information chunk, an entry that is not UTF-8 or repeats a key) also
// make the layout read only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/format_adapter.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

inline constexpr std::uint64_t caf_min_file_bytes = 68;
inline constexpr std::uint64_t caf_max_file_bytes = 4294967296;
inline constexpr std::size_t caf_max_chunks = 65536;
inline constexpr std::uint64_t caf_chunk_head_bytes = 12;
inline constexpr std::uint64_t caf_max_info_bytes = 16777216;  // every info payload together
inline constexpr std::uint32_t caf_max_info_entries = 65536;

inline constexpr std::string_view caf_picture_note =
    "CAF has no standard embedded-picture field; other chunks are preserved";
inline constexpr std::string_view caf_midi_note =
    "MIDI takes precedence over CAF key/tempo text; those fields are read only";
inline constexpr std::string_view caf_invalid_utf8_text = "Invalid CAF UTF-8 retained read only";

struct CafChunk {
    std::uint64_t offset = 0;  // of the chunk head
    std::uint64_t size = 0;  // payload bytes; a "data" chunk sized -1 runs to the end of the stream
    std::string type;        // the four type bytes as stored
};

// One key and value pair of an information chunk, as raw bytes.
struct CafInfoEntry {
    std::string key;
    std::string value;
    bool operator==(const CafInfoEntry&) const = default;
};

struct CafLayout {
    std::vector<CafChunk> chunks;                 // every chunk, in file order
    std::optional<std::size_t> info_chunk_index;  // the first "info" chunk
    std::vector<CafInfoEntry> info_entries;       // of the first "info" chunk, in file order
    std::string info_trailing;                    // its bytes after the last entry
    std::vector<std::string> warnings;            // read-only reasons and notes, as they arose
    bool read_only = false;
    bool has_midi = false;
};

// The four bytes every CAF file begins with.
inline constexpr std::string_view caf_file_type = "caff";

// Whether a stream begins with the file type "caff".
bool recognises_caf(const media_io::StreamSignature& head);

// The layout of the CAF file in the stream, or the first check it fails.
Result<CafLayout> parse_caf(const media_io::CallerStream& stream);

// Exactly `length` bytes at `offset`: a seek from the start, then a full read;
// the stream's failure texts pass through.
Result<std::string> read_caf_range(const media_io::CallerStream& stream, std::uint64_t offset,
                                   std::size_t length);

// The bytes of `payload` from `cursor` up to the next NUL; the cursor moves
// past the NUL. "Truncated CAF string" when the cursor lies beyond the
// payload, "Missing CAF string terminator" when no NUL follows.
Result<std::string_view> read_caf_string(std::string_view payload, std::size_t& cursor);

// The bytes as text when they are UTF-8, else "Invalid CAF UTF-8 retained read only".
Result<std::string> decode_caf_utf8(std::string_view bytes);

}  // namespace kelu::containers
