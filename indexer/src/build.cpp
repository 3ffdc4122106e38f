#include "kelu/indexer/build.hpp"

#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"

namespace kelu::indexer {

Result<BuildStats> build_index(const std::vector<std::string>& media_roots, const std::string& out,
                               const ScanLimits& limits) {
    if (media_roots.empty()) return fail("at least one --media-root is required");
    std::vector<std::string> roots;
    for (const std::string& root : media_roots) {
        KELU_TRY_ASSIGN(std::string canonical, canonical_path(root));
        roots.push_back(std::move(canonical));
    }

    const MonotonicInstant scan_start = monotonic_now();
    KELU_TRY_ASSIGN(const std::vector<Track> tracks, scan_media_roots(roots, limits));
    BuildStats stats;
    stats.tracks = tracks.size();
    stats.scan_ms = elapsed_ms(scan_start);

    const MonotonicInstant build_start = monotonic_now();
    KeyMap keys = derive_keys(tracks);
    KELU_TRY(create_directories(out));
    KELU_TRY(write_tracks_tsv(join_path(out, "tracks.tsv"), tracks));
    KELU_TRY_ASSIGN(const KeyFilesWritten key_files,
                    write_postings_and_key_map(join_path(out, "postings.tsv"),
                                               join_path(out, "keys.fst"), keys));
    stats.keys = key_files.keys;
    stats.index_bytes = key_files.index_bytes;
    stats.build_ms = elapsed_ms(build_start);

    KELU_TRY_ASSIGN(const std::uint64_t created_unix, unix_seconds());
    const ManifestValues manifest{roots,         stats.tracks,   stats.keys,  stats.index_bytes,
                                  stats.scan_ms, stats.build_ms, created_unix};
    KELU_TRY(write_file(join_path(out, "manifest.json"), manifest_json(manifest)));
    return stats;
}

}  // namespace kelu::indexer
