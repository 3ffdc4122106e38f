// kelu-indexer at the song limit: a library of 497,000 empty media files, in
// folders and under names as varied as collections keep them (about 200,000
// CD+G partners beside them, non-ASCII names among them; see karaoke_tree.hpp),
// is written to the temporary directory, then
//   BuildVersusWalk   builds its index with the program and walks the same tree
//                     with fdfind (find where fdfind is missing), and
//   SearchVersusWcL   runs the program's search for "summer love" at distance 2
//                     on that index and wc -l over tracks.tsv, postings.tsv and
//                     keys.fst,
// each as a user runs them. After a pair of warm-up runs the two programs
// alternate for several pairs; the counters give the median of each side's
// time and peak memory, and the median of the pairs' ratios of the indexer to
// the other tool, so that a drift of the machine's speed cancels out.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/test_support/karaoke_tree.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "program_run.hpp"

namespace kelu::bench {
namespace {

constexpr std::size_t media_files = 497000;
// Pairs of runs whose medians count, after the warm-up pair.
constexpr std::size_t paired_runs = 5;

std::string walker() {
    for (const char* candidate : {"/usr/bin/fdfind", "/usr/local/bin/fdfind"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return "/usr/bin/find";
}

// The walk of every entry, links not followed, hidden and ignored files too.
std::vector<std::string> walk_command(const std::string& tree) {
    const std::string tool = walker();
    if (tool.ends_with("fdfind")) return {tool, "--unrestricted", ".", tree};
    return {tool, tree};
}

struct Library {
    test_support::TempTree tree;
    std::string media;
    std::string index;
    std::string sink;
    test_support::KaraokeTreeCounts counts;
    Library() {
        if (!tree.make(temp_directory() + "/", "kelu-library-bench-")) std::abort();
        media = tree.path("media");
        index = tree.path("index");
        sink = tree.path("out.txt");
        if (!create_directories(media)) std::abort();
        counts = test_support::write_karaoke_tree(media, media_files);
        if (counts.media_files != media_files) std::abort();
        // The new tree's metadata reaches the disk before any run is timed, so
        // no run shares the machine with that writing.
        ::sync();
        // The tree is walked once before any run is timed, so every run finds it cached.
        run_program(walk_command(media), sink);
    }
};

Library& library() {
    static Library instance;
    return instance;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the other tool and then the indexer, a pair for warming up and then
// paired_runs pairs, and reports the medians.
void run_pairs(benchmark::State& state, const std::vector<std::string>& indexer,
               const std::vector<std::string>& other, const char* ours, const char* theirs) {
    std::vector<double> our_ms, our_mib, their_ms, their_mib, ratios;
    for (auto _ : state) {
        for (std::size_t pair = 0; pair <= paired_runs; ++pair) {
            const ProgramRun their_run = run_program(other, library().sink);
            const ProgramRun our_run = run_program(indexer, library().sink);
            if (!their_run.ok || !our_run.ok) {
                state.SkipWithError("a program failed");
                return;
            }
            if (pair == 0) continue;  // the warm-up
            our_ms.push_back(our_run.ms);
            our_mib.push_back(our_run.peak_mib);
            their_ms.push_back(their_run.ms);
            their_mib.push_back(their_run.peak_mib);
            ratios.push_back(our_run.ms / their_run.ms);
        }
    }
    state.counters[std::string(ours) + "Ms"] = median(our_ms);
    state.counters[std::string(ours) + "PeakMiB"] = median(our_mib);
    state.counters[std::string(theirs) + "Ms"] = median(their_ms);
    state.counters[std::string(theirs) + "PeakMiB"] = median(their_mib);
    state.counters["ratio"] = median(ratios);
}

std::vector<std::string> build_command() {
    return {KELU_INDEXER_PROGRAM, "build", "--media-root",
            library().media,      "--out", library().index};
}

void BuildVersusWalk(benchmark::State& state) {
    state.SetLabel(walker());
    state.counters["mediaFiles"] = static_cast<double>(library().counts.media_files);
    state.counters["partners"] = static_cast<double>(library().counts.partners);
    run_pairs(state, build_command(), walk_command(library().media), "build", "walk");
}

void SearchVersusWcL(benchmark::State& state) {
    const Library& lib = library();
    if (!is_regular_file(join_path(lib.index, "keys.fst")) &&
        !run_program(build_command(), lib.sink).ok) {
        state.SkipWithError("the build failed");
        return;
    }
    run_pairs(state,
              {KELU_INDEXER_PROGRAM, "search", "--index", lib.index, "--query", "summer love",
               "--distance", "2"},
              {"/usr/bin/wc", "-l", join_path(lib.index, "tracks.tsv"),
               join_path(lib.index, "postings.tsv"), join_path(lib.index, "keys.fst")},
              "search", "wc");
}

BENCHMARK(BuildVersusWalk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchVersusWcL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelu::bench
