#include "kelu/indexer/search.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>

#include "kelu/indexer/fst_automaton.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/indexer/json_text.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

template <class T>
void sort_unique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

std::string member(std::string_view key, std::string_view value, bool comma = true) {
    std::string line = "  \"";
    line += key;
    line += "\": ";
    line += value;
    if (comma) line += ',';
    line += '\n';
    return line;
}

// The number after `"key": ` on a line of the manifest's template, if any.
std::optional<std::uint64_t> manifest_count(std::string_view manifest, std::string_view key) {
    const std::string label = "\n  \"" + std::string(key) + "\": ";
    const std::size_t at = manifest.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = manifest.substr(at + label.size());
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data() ||
        (end != rest.data() + rest.size() && *end != ','))
        return std::nullopt;
    return value;
}

Error disagreement(const std::string& dir, const std::string& what) {
    return Error{"index files disagree in " + quote_diagnostic(lossy_utf8(dir)) + ": " + what,
                 ErrorKind::Described};
}

// The manifest of the index directory, when it is a regular file that can be
// read: a summary a search does not need, which serves only to catch files
// of different builds and to say how many tracks the build counted.
std::optional<std::string> read_manifest(const std::string& dir) {
    const std::string manifest_path = join_path(dir, "manifest.json");
    if (!is_regular_file(manifest_path)) return std::nullopt;
    auto manifest = read_file(manifest_path, manifest_max_bytes);
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

struct LoadedIndex {
    std::optional<std::string> manifest;
    Result<FstMap> map = fail("not loaded");
    Result<PostingsFile> postings = fail("not loaded");
    Result<TrackRows> rows = fail("not loaded");
};

// The three files of the index directory, read at the same time. The first
// load that fails ends the others: the readers of the tables stop at their
// next piece, as readers no longer needed. A failure of keys.fst is the one
// reported, as when the files are read one after another; else that of the
// table that failed first, the other having been stopped by it (when both
// hold damage, either failure is true).
Result<LoadedIndex> load_index_files(const std::string& dir) {
    LoadedIndex loaded;
    std::atomic<bool> failed = false;
    // Whether tracks.tsv failed before the other files: the reader of
    // postings.tsv may then have stopped for it.
    bool tracks_failed_first = false;
    // The two tables share the processors; the key map is read on one.
    const TableReading reading{std::max<std::size_t>(processor_count() / 2, 1),
                               TableReading().least_part_bytes, &failed};
    // A postings line is held to what a build writes for the tracks that both
    // the manifest's count and tracks.tsv's size allow: either may be another
    // build's, or damaged.
    loaded.manifest = read_manifest(dir);
    const std::optional<std::uint64_t> counted =
        loaded.manifest ? manifest_count(*loaded.manifest, "tracks") : std::nullopt;
    const std::optional<std::uint64_t> index_bytes =
        loaded.manifest ? manifest_count(*loaded.manifest, "indexBytes") : std::nullopt;
    const std::string tracks_path = join_path(dir, "tracks.tsv");
    Result<ReadOnlyFile> tracks_file = ReadOnlyFile::open(tracks_path);
    const std::uint64_t longest_list_line =
        longest_postings_line(counted, tracks_file ? tracks_file->size() : 0);
    {
        WorkerPool pool(3, 3);
        pool.submit([&] {
            const std::string path = join_path(dir, "keys.fst");
            loaded.map = map_key_map(path);
            // A key map of another size than the manifest gives is refused
            // for that (check_index_agrees) before it is read: the checksum
            // pass reads every byte, as many as the file claims.
            if (loaded.map && (!index_bytes || *index_bytes == loaded.map->bytes().size())) {
                if (Status summed = check_key_map_checksum(*loaded.map, path); !summed)
                    loaded.map = std::unexpected(summed.error());
            }
            if (!loaded.map) failed = true;
        });
        pool.submit([&] {
            loaded.postings =
                load_postings_file(join_path(dir, "postings.tsv"), longest_list_line, reading);
            if (!loaded.postings) failed = true;
        });
        pool.submit([&] {
            loaded.rows = tracks_file ? load_track_rows(std::move(*tracks_file), reading)
                                      : Result<TrackRows>(std::unexpected(tracks_file.error()));
            if (!loaded.rows && !failed.exchange(true)) tracks_failed_first = true;
        });
        pool.wait();
    }
    if (!loaded.map) return std::unexpected(loaded.map.error());
    if (tracks_failed_first) return std::unexpected(loaded.rows.error());
    if (!loaded.postings) return std::unexpected(loaded.postings.error());
    if (!loaded.rows) return std::unexpected(loaded.rows.error());
    return loaded;
}

}  // namespace

Status check_index_agrees(const std::string& dir, const std::optional<std::string>& manifest,
                          const FstMap& map, const PostingsFile& postings, std::size_t tracks) {
    // The key map and the postings need no manifest to agree: a postings.tsv
    // that lost its tail would leave keys without tracks.
    const std::string keys = std::to_string(map.key_count());
    if (map.key_count() != postings.size())
        return std::unexpected(disagreement(dir, "keys.fst holds " + keys + " keys, postings.tsv " +
                                                     std::to_string(postings.size()) + " lists"));
    // A manifest that is missing or cannot be read leaves the files to their
    // own checks, which refuse any damage they hold.
    if (!manifest) return {};
    const auto differs = [&](std::string_view key, std::uint64_t held) {
        const auto counted = manifest_count(*manifest, key);
        return counted && *counted != held;
    };
    if (differs("tracks", tracks))
        return std::unexpected(
            disagreement(dir, "tracks.tsv holds " + std::to_string(tracks) +
                                  " tracks, manifest.json counts another number"));
    // As a build stopped between the renames of keys.fst and manifest.json leaves them.
    if (differs("keys", map.key_count()))
        return std::unexpected(disagreement(dir, "keys.fst and postings.tsv hold " + keys +
                                                     " keys, manifest.json counts another number"));
    // The last check, so that a key map of another size, whose checksum the
    // load left unread, is refused whatever the checks before it found.
    if (differs("indexBytes", map.bytes().size()))
        return std::unexpected(disagreement(dir, "keys.fst is not the size manifest.json gives"));
    return {};
}

std::vector<std::string> query_variants(std::string_view normalized_query) {
    std::vector<std::string> variants = {std::string(normalized_query)};
    if (std::string sorted = sorted_words_key(normalized_query); sorted != normalized_query) {
        variants.push_back(std::move(sorted));
    }
    for (std::string& pair : word_pair_keys(normalized_query)) variants.push_back(std::move(pair));
    sort_unique(variants);
    return variants;
}

Result<std::vector<std::uint64_t>> fuzzy_key_ids(const FstMap& map,
                                                 std::string_view normalized_query,
                                                 std::uint32_t distance) {
    std::vector<std::uint64_t> ids;
    for (const std::string& variant : query_variants(normalized_query)) {
        KELU_TRY_ASSIGN(const FstAutomaton automaton, levenshtein_automaton(variant, distance));
        FstStream stream(map, automaton);
        for (;;) {
            KELU_TRY_ASSIGN(const bool more, stream.next());
            if (!more) break;
            ids.push_back(stream.value());
        }
    }
    sort_unique(ids);
    return ids;
}

std::vector<std::uint32_t> ordinals_of_keys(const Postings& postings,
                                            std::span<const std::uint64_t> key_ids) {
    std::vector<std::uint32_t> ordinals;
    for (const std::uint64_t id : key_ids) {
        if (id >= postings.size()) continue;
        const auto list = postings[static_cast<std::size_t>(id)];
        ordinals.insert(ordinals.end(), list.begin(), list.end());
    }
    sort_unique(ordinals);
    return ordinals;
}

Result<std::vector<std::uint32_t>> ordinals_of_keys(const PostingsFile& postings,
                                                    std::span<const std::uint64_t> key_ids) {
    std::vector<std::uint32_t> ordinals;
    for (const std::uint64_t id : key_ids) {
        if (id < postings.size())
            KELU_TRY(postings.append_list(static_cast<std::size_t>(id), ordinals));
    }
    sort_unique(ordinals);
    return ordinals;
}

std::string track_label(const std::vector<Track>& tracks, std::uint32_t ordinal) {
    if (ordinal >= tracks.size()) return "track #" + std::to_string(ordinal);
    const Track& track = tracks[ordinal];
    return track.artist + " - " + track.title;
}

std::string search_document(const SearchFigures& figures, const std::vector<Track>& tracks) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < std::min(figures.ordinals.size(), search_result_limit); ++i)
        labels.push_back(track_label(tracks, figures.ordinals[i]));
    return search_document(figures, labels);
}

std::string search_document(const SearchFigures& figures, const std::vector<std::string>& labels) {
    std::string doc = "{\n";
    doc += member("name", "\"kelu_indexer_search\"");
    doc += member("query", json_quoted(figures.query));
    doc += member("distance", std::to_string(figures.distance));
    doc += member("loadMs", format_ms(figures.load_ms));
    doc += member("searchMs", format_ms(figures.search_ms));
    doc += member("matches", std::to_string(figures.ordinals.size()));
    doc += "  \"results\": [\n";
    const std::size_t shown = std::min(figures.ordinals.size(), search_result_limit);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::uint32_t ordinal = figures.ordinals[i];
        doc += "    {\"ordinal\": " + std::to_string(ordinal) +
               ", \"label\": " + json_quoted(labels[i]) + "}";
        if (i + 1 < shown) doc += ',';
        doc += '\n';
    }
    doc += "  ],\n";
    doc += member("ok", "true", false);
    doc += "}\n";
    return doc;
}

Status run_search(const std::string& index, const std::string& query, std::uint32_t distance,
                  std::ostream& out) {
    const MonotonicInstant load_start = monotonic_now();
    KELU_TRY_ASSIGN(const std::string dir, resolve_index_dir(index));
    KELU_TRY_ASSIGN(const LoadedIndex loaded, load_index_files(dir));
    const FstMap& map = *loaded.map;
    const PostingsFile& postings = *loaded.postings;
    const TrackRows& rows = *loaded.rows;
    KELU_TRY(check_index_agrees(dir, loaded.manifest, map, postings, rows.size()));
    KELU_TRY(postings.check_tracks_named(rows.size()));

    SearchFigures figures;
    figures.load_ms = elapsed_ms(load_start);
    figures.query = normalize_key_text(query);
    figures.distance = distance;

    const MonotonicInstant search_start = monotonic_now();
    KELU_TRY_ASSIGN(const std::vector<std::uint64_t> ids,
                    fuzzy_key_ids(map, figures.query, distance));
    KELU_TRY_ASSIGN(figures.ordinals, ordinals_of_keys(postings, ids));
    figures.search_ms = elapsed_ms(search_start);

    // Only the rows the document shows are taken apart; every ordinal names one.
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < std::min(figures.ordinals.size(), search_result_limit); ++i) {
        KELU_TRY_ASSIGN(const Track track, rows.track(figures.ordinals[i]));
        labels.push_back(track.artist + " - " + track.title);
    }
    out << search_document(figures, labels);
    return {};
}

}  // namespace kelu::indexer
