#include "kelu/indexer/search.hpp"

#include <algorithm>

#include "kelu/indexer/fst_automaton.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"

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

std::string quoted(std::string_view text) {
    return '"' + json_escape(text) + '"';
}

}  // namespace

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

std::string track_label(const std::vector<Track>& tracks, std::uint32_t ordinal) {
    if (ordinal >= tracks.size()) return "track #" + std::to_string(ordinal);
    const Track& track = tracks[ordinal];
    return track.artist + " - " + track.title;
}

std::string search_document(const SearchFigures& figures, const std::vector<Track>& tracks) {
    std::string doc = "{\n";
    doc += member("name", "\"kelu_indexer_search\"");
    doc += member("query", quoted(figures.query));
    doc += member("distance", std::to_string(figures.distance));
    doc += member("loadMs", format_ms(figures.load_ms));
    doc += member("searchMs", format_ms(figures.search_ms));
    doc += member("matches", std::to_string(figures.ordinals.size()));
    doc += "  \"results\": [\n";
    const std::size_t shown = std::min(figures.ordinals.size(), search_result_limit);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::uint32_t ordinal = figures.ordinals[i];
        doc += "    {\"ordinal\": " + std::to_string(ordinal) +
               ", \"label\": " + quoted(track_label(tracks, ordinal)) + "}";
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
    KELU_TRY_ASSIGN(const FstMap map, load_key_map(join_path(dir, "keys.fst")));
    KELU_TRY_ASSIGN(const Postings postings, load_postings(join_path(dir, "postings.tsv")));
    KELU_TRY_ASSIGN(const std::vector<Track> tracks, load_tracks(join_path(dir, "tracks.tsv")));

    SearchFigures figures;
    figures.load_ms = elapsed_ms(load_start);
    figures.query = normalize_key_text(query);
    figures.distance = distance;

    const MonotonicInstant search_start = monotonic_now();
    KELU_TRY_ASSIGN(const std::vector<std::uint64_t> ids,
                    fuzzy_key_ids(map, figures.query, distance));
    figures.ordinals = ordinals_of_keys(postings, ids);
    figures.search_ms = elapsed_ms(search_start);

    out << search_document(figures, tracks);
    return {};
}

}  // namespace kelu::indexer
