// Key derivation (with the keys put in order), key-map building and index writing over synthetic
// karaoke libraries of 100,000 and 1,000,000 tracks.
//
// Peak memory of the whole build path for one size: run one benchmark alone,
//   keys_bench --benchmark_filter='WriteIndex/1000000'
// and read the max_rss_mib counter (the process's peak resident set so far).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelu/indexer/fst_builder.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/key_files_build.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "synthetic_tracks.hpp"

namespace kelu::indexer {
namespace {

const std::vector<Track>& tracks_of(std::size_t count) {
    static std::vector<Track> cached;
    if (cached.size() != count) cached = synthetic_tracks(count);
    return cached;
}

void report_peak_memory(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void DeriveKeys(benchmark::State& state) {
    const auto& tracks = tracks_of(static_cast<std::size_t>(state.range(0)));
    std::size_t keys = 0;
    for (auto _ : state) {
        KeyMap map = derive_keys(tracks);
        keys = map.size();
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["tracks_per_s"] = benchmark::Counter(
        static_cast<double>(tracks.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    report_peak_memory(state);
}

// The key map file from the derived (ordered) keys: each key inserted into the
// builder with its key id, then the file finished.
void BuildKeyMap(benchmark::State& state) {
    KeyMap map = derive_keys(tracks_of(static_cast<std::size_t>(state.range(0))));
    map.sort();
    std::size_t bytes = 0;
    for (auto _ : state) {
        FstBuilder builder;
        for (std::size_t id = 0; id < map.size(); ++id) {
            if (!builder.insert(map.key(id), id)) state.SkipWithError("insert refused");
        }
        const kelu::GrowableBytes file = std::move(builder).finish();
        bytes = file.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["keys"] = static_cast<double>(map.size());
    state.counters["index_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["keys_per_s"] = benchmark::Counter(
        static_cast<double>(map.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    report_peak_memory(state);
}

// Everything after the scan: keys derived, tracks.tsv, postings.tsv and keys.fst
// written to a scratch directory.
void WriteIndex(benchmark::State& state) {
    const auto& tracks = tracks_of(static_cast<std::size_t>(state.range(0)));
    kelu::test_support::TempTree scratch;
    if (!scratch.make("/tmp/", "kelu-keys-bench-")) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string dir = scratch.root;
    for (auto _ : state) {
        KeyMap map = derive_keys(tracks);
        if (!write_tracks_tsv(dir + "/tracks.tsv", tracks)) state.SkipWithError("tracks.tsv");
        auto written =
            write_postings_and_key_map(dir + "/postings.tsv", dir + "/keys.fst", std::move(map));
        if (!written) state.SkipWithError("postings.tsv or keys.fst");
    }
    scratch.remove();
    state.counters["tracks_per_s"] = benchmark::Counter(
        static_cast<double>(tracks.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    report_peak_memory(state);
}

BENCHMARK(DeriveKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildKeyMap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIndex)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelu::indexer
