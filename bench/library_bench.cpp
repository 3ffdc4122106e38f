// kelu-indexer at the song limit: a library of 500,000 media files (empty, with
// about 40 % CD+G partners) is written to the temporary directory, then
//   BuildVersusWalk   builds its index with the program and walks the same tree
//                     with fdfind (find where fdfind is missing), and
//   SearchVersusWcL   runs the program's search on that index and wc -l over
//                     tracks.tsv, postings.tsv and keys.fst,
// each as a user runs them. Counters give each side's time and peak memory and
// the ratio of the indexer to the other tool; the best of the runs counts.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/test_support/karaoke_tree.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "program_run.hpp"

namespace kelu::bench {
namespace {

constexpr std::size_t media_files = 500000;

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
        // The tree is walked once before any run is timed, so every run finds it cached.
        run_program(walk_command(media), sink);
    }
};

Library& library() {
    static Library instance;
    return instance;
}

void report(benchmark::State& state, const char* ours, const ProgramRun& indexer,
            const char* theirs, const ProgramRun& other) {
    state.counters[std::string(ours) + "Ms"] = indexer.ms;
    state.counters[std::string(ours) + "PeakMiB"] = indexer.peak_mib;
    state.counters[std::string(theirs) + "Ms"] = other.ms;
    state.counters[std::string(theirs) + "PeakMiB"] = other.peak_mib;
    state.counters["ratio"] = indexer.ms / other.ms;
}

ProgramRun best(const ProgramRun& a, const ProgramRun& b) {
    return a.ms != 0 && a.ms <= b.ms ? a : b;
}

// Runs the other tool and then the indexer once per iteration, in pairs, and
// reports the best run of each.
void paired_runs(benchmark::State& state, const std::vector<std::string>& indexer,
                 const std::vector<std::string>& other, const char* ours, const char* theirs) {
    ProgramRun our_best, their_best;
    for (auto _ : state) {
        const ProgramRun their_run = run_program(other, library().sink);
        const ProgramRun our_run = run_program(indexer, library().sink);
        if (!their_run.ok || !our_run.ok) {
            state.SkipWithError("a program failed");
            return;
        }
        their_best = best(their_best, their_run);
        our_best = best(our_best, our_run);
    }
    report(state, ours, our_best, theirs, their_best);
}

std::vector<std::string> build_command() {
    return {KELU_INDEXER_PROGRAM, "build", "--media-root",
            library().media,      "--out", library().index};
}

void BuildVersusWalk(benchmark::State& state) {
    state.SetLabel(walker());
    state.counters["mediaFiles"] = static_cast<double>(library().counts.media_files);
    state.counters["partners"] = static_cast<double>(library().counts.partners);
    paired_runs(state, build_command(), walk_command(library().media), "build", "walk");
}

void SearchVersusWcL(benchmark::State& state) {
    const Library& lib = library();
    if (!is_regular_file(join_path(lib.index, "keys.fst")) &&
        !run_program(build_command(), lib.sink).ok) {
        state.SkipWithError("the build failed");
        return;
    }
    paired_runs(
        state,
        {KELU_INDEXER_PROGRAM, "search", "--index", lib.index, "--query", "bohemian rapsody"},
        {"/usr/bin/wc", "-l", join_path(lib.index, "tracks.tsv"),
         join_path(lib.index, "postings.tsv"), join_path(lib.index, "keys.fst")},
        "search", "wc");
}

BENCHMARK(BuildVersusWalk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchVersusWcL)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelu::bench
