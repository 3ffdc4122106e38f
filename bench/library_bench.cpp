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

void BuildVersusWalk(benchmark::State& state) {
    Library& lib = library();
    ProgramRun build, walk;
    for (auto _ : state) {
        const ProgramRun walked = run_program(walk_command(lib.media), lib.sink);
        const ProgramRun built = run_program(
            {KELU_INDEXER_PROGRAM, "build", "--media-root", lib.media, "--out", lib.index},
            lib.sink);
        if (!walked.ok || !built.ok) {
            state.SkipWithError("the walk or the build failed");
            return;
        }
        walk = best(walk, walked);
        build = best(build, built);
    }
    state.SetLabel(walker());
    state.counters["mediaFiles"] = static_cast<double>(lib.counts.media_files);
    state.counters["partners"] = static_cast<double>(lib.counts.partners);
    report(state, "build", build, "walk", walk);
}

void SearchVersusWcL(benchmark::State& state) {
    Library& lib = library();
    if (!is_regular_file(join_path(lib.index, "keys.fst")) &&
        !run_program({KELU_INDEXER_PROGRAM, "build", "--media-root", lib.media, "--out", lib.index},
                     lib.sink)
             .ok) {
        state.SkipWithError("the build failed");
        return;
    }
    ProgramRun search, count;
    for (auto _ : state) {
        const ProgramRun counted =
            run_program({"/usr/bin/wc", "-l", join_path(lib.index, "tracks.tsv"),
                         join_path(lib.index, "postings.tsv"), join_path(lib.index, "keys.fst")},
                        lib.sink);
        const ProgramRun searched = run_program({KELU_INDEXER_PROGRAM, "search", "--index",
                                                 lib.index, "--query", "bohemian rapsody"},
                                                lib.sink);
        if (!counted.ok || !searched.ok) {
            state.SkipWithError("wc or the search failed");
            return;
        }
        count = best(count, counted);
        search = best(search, searched);
    }
    report(state, "search", search, "wc", count);
}

BENCHMARK(BuildVersusWalk)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchVersusWcL)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelu::bench
