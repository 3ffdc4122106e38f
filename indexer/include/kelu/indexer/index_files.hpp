// The files of an index directory: tracks.tsv (the tracks), postings.tsv (the
// ordinals of each key, one line per key id), keys.fst (the keys with their key
// ids as a finite-state map) and manifest.json (a summary).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/keys.hpp"
#include "kelu/indexer/track.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// Backslash, TAB, LF and CR as \\, \t, \n and \r; nothing else.
std::string tsv_escape(std::string_view text);
// The inverse: \\, \n, \r and \t decode; any other backslash stays as it is.
std::string tsv_unescape(std::string_view text);

// The roots as text, each escaped and quoted, joined by ", ".
std::string media_roots_json(const std::vector<std::string>& canonical_roots);

inline constexpr std::string_view tracks_tsv_header =
    "ordinal\tmedia_rel\tcdg_rel\tartist\ttitle\tprovider\n";

// One tracks.tsv line, LF included.
std::string tracks_tsv_line(const Track& track);

// tracks.tsv and postings.tsv are written through buffers of this size.
inline constexpr std::size_t line_buffer_size = 8192;

// Creates or truncates tracks.tsv and writes the header and every track.
Status write_tracks_tsv(const std::string& path, const std::vector<Track>& tracks);
// The same into a file already created; the writer is flushed. The lines are
// made in runs on one thread per processor thread and written in order.
Status write_tracks_tsv(BufferedFileWriter& writer, const std::vector<Track>& tracks);

struct ManifestValues {
    std::vector<std::string> canonical_roots;  // real paths; shown as text
    std::uint64_t tracks = 0;
    std::uint64_t keys = 0;
    std::uint64_t index_bytes = 0;
    double scan_ms = 0;
    double build_ms = 0;
    std::uint64_t created_unix = 0;
};

std::string manifest_json(const ManifestValues& values);

// Milliseconds with exactly six digits after the point.
std::string format_ms(double ms);

}  // namespace kelu::indexer
