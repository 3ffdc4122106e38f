/*
 * Measures lookups on a real index: it builds one from a media root in a scratch directory, loads
 * the key map back from disk and times each bench query by prefix and by fuzzy search. The JSON
 * goes out in pieces as the figures come in: the head after the build, one line per query, then
 * the tail. The tail holds the "ok" field, so it is written only when every query has succeeded.
 */
#include "kelu/indexer/bench.hpp"

#include <algorithm>
#include <vector>

#include "kelu/indexer/fst_automaton.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_readers.hpp"
#include "kelu/indexer/json_text.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/indexer/search.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"

namespace kelu::indexer {
namespace {}  // namespace

// Different variants can reach the same key, so the keys of all streams are pooled, sorted and
// made unique before counting: streams giving a, b and b, c count as 3.
Result<std::uint64_t> prefix_key_count(const FstMap& map, std::string_view normalized_query) {
    std::vector<std::string> keys;
    for (const std::string& variant : query_variants(normalized_query)) {
        // The stream keeps a pointer to its automaton, so this must be a named object that
        // outlives the stream.
        const FstAutomaton automaton = prefix_automaton(variant);
        FstStream stream(map, automaton);
        for (;;) {
            KELU_TRY_ASSIGN(const bool more, stream.next());
            if (!more) break;
            // Copied, because the stream changes its key buffer as it moves on.
            keys.emplace_back(stream.key());
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys.size();
}

std::string bench_document_head(const BuildStats& stats) {
    return "{\n"
           "  \"name\": \"kelu_indexer_bench\",\n"
           "  \"tracks\": " +
           std::to_string(stats.tracks) + ",\n  \"keys\": " + std::to_string(stats.keys) +
           ",\n  \"indexBytes\": " + std::to_string(stats.index_bytes) +
           ",\n  \"scanMs\": " + format_ms(stats.scan_ms) +
           ",\n  \"buildMs\": " + format_ms(stats.build_ms) +
           ",\n"
           "  \"queries\": [\n";
}

// JSON allows no comma after the last array element, so `last` decides the line's ending.
std::string bench_query_line(const BenchQueryFigures& figures, bool last) {
    return "    {\"name\": " + json_quoted(figures.name) +
           ", \"query\": " + json_quoted(figures.query) +
           ", \"distance\": " + std::to_string(figures.distance) +
           ", \"prefixMatches\": " + std::to_string(figures.prefix_matches) +
           ", \"fuzzyMatches\": " + std::to_string(figures.fuzzy_matches) +
           ", \"prefixMs\": " + format_ms(figures.prefix_ms) +
           ", \"fuzzyMs\": " + format_ms(figures.fuzzy_ms) + "}" + (last ? "\n" : ",\n");
}

std::string bench_document_tail() {
    return "  ],\n"
           "  \"ok\": true\n"
           "}\n";
}

Status run_bench_in(const std::string& media_root, const std::string& scratch_dir,
                    std::ostream& out) {
    // A directory of our own, made here: whatever already stands at the path
    // (a link planted in a shared temporary directory among them) is refused.
    KELU_TRY(create_directory_exclusive(scratch_dir, 0700));
    KELU_TRY_ASSIGN(const BuildStats stats, build_index({media_root}, scratch_dir));
    KELU_TRY_ASSIGN(const FstMap map, load_key_map(join_path(scratch_dir, "keys.fst")));

    out << bench_document_head(stats);
    for (std::size_t i = 0; i < bench_queries.size(); ++i) {
        const BenchQuery& query = bench_queries[i];
        BenchQueryFigures figures;
        figures.name = query.name;
        // Normalized before either clock starts, so both lookups get the same text and neither
        // time includes this work.
        figures.query = normalize_key_text(query.query);
        figures.distance = query.distance;

        // The prefix time covers making the variants and their automata and removing duplicate
        // keys, as well as the walk itself.
        const MonotonicInstant prefix_start = monotonic_now();
        KELU_TRY_ASSIGN(figures.prefix_matches, prefix_key_count(map, figures.query));
        figures.prefix_ms = elapsed_ms(prefix_start);

        const MonotonicInstant fuzzy_start = monotonic_now();
        KELU_TRY_ASSIGN(const std::vector<std::uint64_t> ids,
                        fuzzy_key_ids(map, figures.query, figures.distance));
        figures.fuzzy_matches = ids.size();
        figures.fuzzy_ms = elapsed_ms(fuzzy_start);

        out << bench_query_line(figures, i + 1 == bench_queries.size());
    }
    out << bench_document_tail();
    (void)remove_tree(scratch_dir);  // a scratch directory left behind harms no result
    return {};
}

Status run_bench(const std::string& media_root, std::ostream& out) {
    KELU_TRY_ASSIGN(const UnixInstant now, unix_now());
    // The nanoseconds keep the names of separate runs apart; should two still clash, the exclusive
    // creation in run_bench_in fails and nothing is reused.
    const std::string scratch_dir =
        join_path(temp_directory(), "kelu-indexer-bench-" + unix_nanoseconds_text(now));
    return run_bench_in(media_root, scratch_dir, out);
}

}  // namespace kelu::indexer
