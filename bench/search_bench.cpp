// Searching an index of 1,000,000 synthetic tracks the way the search command
// does, with loading (keys.fst, postings.tsv, tracks.tsv) and searching timed
// apart; and the Levenshtein automata of typical queries built alone, with their
// state counts.
//
//   search_bench --benchmark_filter='Search/'      the search stage alone
//   search_bench --benchmark_filter='RunSearch'    the whole command, with its own
//                                                  loadMs and searchMs as counters
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelu/indexer/fst_automaton.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_readers.hpp"
#include "kelu/indexer/key_files_build.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/indexer/search.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "synthetic_tracks.hpp"

namespace kelu::indexer {
namespace {

constexpr std::size_t track_count = 1000000;

// The index directory, written once per process and removed at its end.
struct ScratchIndex {
    std::string dir;
    std::vector<std::string> queries;  // normalised
    // Lines as long as the search takes in this index (a manifest counting its
    // tracks, its tracks.tsv's size).
    std::uint64_t longest_line = 0;
    ScratchIndex() {
        auto now = unix_now();
        dir = join_path(temp_directory(), "kelu-search-bench-" + unix_nanoseconds_text(*now));
        if (!create_directory_exclusive(dir, 0700)) std::abort();
        const std::vector<Track> tracks = synthetic_tracks(track_count);
        KeyMap keys = derive_keys(tracks);
        if (!write_tracks_tsv(join_path(dir, "tracks.tsv"), tracks) ||
            !write_postings_and_key_map(join_path(dir, "postings.tsv"), join_path(dir, "keys.fst"),
                                        std::move(keys))) {
            std::abort();
        }
        const auto tracks_tsv = ReadOnlyFile::open(join_path(dir, "tracks.tsv"));
        if (!tracks_tsv) std::abort();
        longest_line = longest_postings_line(track_count, tracks_tsv->size());
        // Typing slips in real entries: a letter dropped from artist and title, a
        // letter changed in a title, the words given in another order; and a miss.
        const Track& a = tracks[123456];
        std::string slip = normalize_key_text(a.artist + " " + a.title);
        slip.erase(slip.size() / 2, 1);
        queries.push_back(slip);
        std::string changed = normalize_key_text(tracks[654321].title);
        changed[changed.size() / 2] = changed[changed.size() / 2] == 'x' ? 'y' : 'x';
        queries.push_back(changed);
        queries.push_back(normalize_key_text(tracks[999].title + " " + tracks[999].artist));
        queries.push_back("bohemian rapsody");
    }
    ~ScratchIndex() { (void)remove_tree(dir); }
};

const ScratchIndex& scratch() {
    static const ScratchIndex index;
    return index;
}

void LoadKeyMap(benchmark::State& state) {
    const std::string path = join_path(scratch().dir, "keys.fst");
    for (auto _ : state) {
        auto map = load_key_map(path);
        if (!map) state.SkipWithError("keys.fst");
        benchmark::DoNotOptimize(map);
    }
}

void LoadPostings(benchmark::State& state) {
    const std::string path = join_path(scratch().dir, "postings.tsv");
    for (auto _ : state) {
        auto postings = load_postings(path, scratch().longest_line);
        if (!postings) state.SkipWithError("postings.tsv");
        benchmark::DoNotOptimize(postings);
    }
}

void LoadTracks(benchmark::State& state) {
    const std::string path = join_path(scratch().dir, "tracks.tsv");
    for (auto _ : state) {
        auto tracks = load_tracks(path);
        if (!tracks) state.SkipWithError("tracks.tsv");
        benchmark::DoNotOptimize(tracks);
    }
}

// The search stage of the command: fuzzy key ids of every variant, then ordinals.
void Search(benchmark::State& state) {
    const std::string& query = scratch().queries[static_cast<std::size_t>(state.range(0))];
    const auto distance = static_cast<std::uint32_t>(state.range(1));
    const auto map = load_key_map(join_path(scratch().dir, "keys.fst"));
    const auto postings =
        load_postings(join_path(scratch().dir, "postings.tsv"), scratch().longest_line);
    if (!map || !postings) {
        state.SkipWithError("index did not load");
        return;
    }
    std::size_t keys = 0;
    std::size_t tracks = 0;
    for (auto _ : state) {
        auto ids = fuzzy_key_ids(*map, query, distance);
        if (!ids) {
            state.SkipWithError(ids.error().message.c_str());
            return;
        }
        const std::vector<std::uint32_t> ordinals = ordinals_of_keys(*postings, *ids);
        keys = ids->size();
        tracks = ordinals.size();
        benchmark::DoNotOptimize(tracks);
    }
    state.SetLabel(query);
    state.counters["variants"] = static_cast<double>(query_variants(query).size());
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["tracks"] = static_cast<double>(tracks);
}

double member_value(const std::string& document, const std::string& key) {
    const std::string label = "\"" + key + "\": ";
    return std::stod(document.substr(document.find(label) + label.size()));
}

// The whole command, as a user runs it; its document's own figures become counters.
void RunSearch(benchmark::State& state) {
    const std::string& query = scratch().queries[static_cast<std::size_t>(state.range(0))];
    const auto distance = static_cast<std::uint32_t>(state.range(1));
    double load_ms = 0;
    double search_ms = 0;
    for (auto _ : state) {
        std::ostringstream out;
        if (!run_search(scratch().dir, query, distance, out)) {
            state.SkipWithError("search failed");
            return;
        }
        load_ms += member_value(out.str(), "loadMs");
        search_ms += member_value(out.str(), "searchMs");
    }
    state.SetLabel(query);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["loadMs"] = load_ms / runs;
    state.counters["searchMs"] = search_ms / runs;
}

// Building one automaton, for the variants of a few typical queries.
void LevenshteinAutomaton(benchmark::State& state) {
    static const std::vector<std::string> queries = {"bohemian rapsody", "queen bohemian rhapsody",
                                                     "dont go breaking my heart elton john",
                                                     "catalog artist 42 venue standard 4242"};
    const std::string& query = queries[static_cast<std::size_t>(state.range(0))];
    const auto distance = static_cast<std::uint32_t>(state.range(1));
    std::uint32_t states = 0;
    for (auto _ : state) {
        auto automaton = levenshtein_automaton(query, distance);
        if (!automaton) {
            state.SkipWithError(automaton.error().message.c_str());
            return;
        }
        states = automaton->state_count();
        benchmark::DoNotOptimize(states);
    }
    state.SetLabel(query);
    state.counters["states"] = static_cast<double>(states);
}

BENCHMARK(LoadKeyMap)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPostings)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(Search)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}})
    ->ArgNames({"query", "distance"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RunSearch)
    ->ArgsProduct({{0, 3}, {2}})
    ->ArgNames({"query", "distance"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LevenshteinAutomaton)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3}})
    ->ArgNames({"query", "distance"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelu::indexer
