// Key derivation (with the keys put in order), key-map building and index writing over synthetic
// karaoke libraries of 100,000 and 1,000,000 tracks.
//
// Peak memory of the whole build path for one size: run one benchmark alone,
//   keys_bench --benchmark_filter='WriteIndex/1000000'
// and read the max_rss_mib counter (the process's peak resident set so far).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/platform.hpp"

namespace kelu::indexer {
namespace {

// Words made of syllables, so titles and artists share words the way real ones do.
std::vector<std::string> make_words(std::mt19937_64& rng, std::size_t count) {
    static const char* syllables[] = {"la", "mo", "ri", "ka",  "ne",  "so",  "tu",  "vi",  "da",
                                      "pe", "lo", "ma", "zen", "bar", "tor", "lin", "sha", "qu"};
    std::vector<std::string> words;
    std::uniform_int_distribution<int> length(1, 4);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(syllables) - 1);
    for (std::size_t i = 0; i < count; ++i) {
        std::string word;
        for (int s = length(rng); s > 0; --s) word += syllables[pick(rng)];
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(std::move(word));
    }
    return words;
}

std::string phrase(std::mt19937_64& rng, const std::vector<std::string>& words, int min_words,
                   int max_words) {
    std::uniform_int_distribution<int> count(min_words, max_words);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string out;
    for (int n = count(rng); n > 0; --n) {
        if (!out.empty()) out += ' ';
        out += words[pick(rng)];
    }
    return out;
}

// Tracks as the scan makes them: "<root>/<code><disc>/Artist - Title [CODE].mp3",
// a third of them without a code, numbered in path order.
std::vector<Track> synthetic_tracks(std::size_t count) {
    std::mt19937_64 rng(20261004);
    const std::vector<std::string> words = make_words(rng, 30000);
    const std::vector<std::string> artists = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < 20000; ++i) names.push_back(phrase(rng, words, 1, 3));
        return names;
    }();
    static const char* codes[] = {"SF", "SC", "ZM", "CB", "DK", "MRE", "KV", "SBI", ""};
    std::uniform_int_distribution<std::size_t> pick_artist(0, artists.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_code(0, std::size(codes) - 1);
    std::vector<Track> tracks;
    tracks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Track t;
        t.artist = artists[pick_artist(rng)];
        t.title = phrase(rng, words, 1, 5);
        t.provider = codes[pick_code(rng)];
        const std::string code = t.provider.empty() ? std::string("misc") : t.provider;
        t.media_rel = "/srv/karaoke/" + code + std::to_string(i / 200) + "/" + t.artist + " - " +
                      t.title + (t.provider.empty() ? "" : " [" + t.provider + "]") + ".mp3";
        if (i % 2 == 0) t.cdg_rel = t.media_rel.substr(0, t.media_rel.size() - 3) + "cdg";
        tracks.push_back(std::move(t));
    }
    std::sort(tracks.begin(), tracks.end(),
              [](const Track& a, const Track& b) { return a.media_rel < b.media_rel; });
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i].ordinal = static_cast<std::uint32_t>(i);
    return tracks;
}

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
    const KeyMap map = derive_keys(tracks_of(static_cast<std::size_t>(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        FstBuilder builder;
        for (std::size_t id = 0; id < map.size(); ++id) {
            if (!builder.insert(map.key(id), id)) state.SkipWithError("insert refused");
        }
        const std::string file = std::move(builder).finish();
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
    std::string dir = "/tmp/kelu-keys-bench-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    for (auto _ : state) {
        KeyMap map = derive_keys(tracks);
        if (!write_tracks_tsv(dir + "/tracks.tsv", tracks)) state.SkipWithError("tracks.tsv");
        auto written = write_postings_and_key_map(dir + "/postings.tsv", dir + "/keys.fst", map);
        if (!written) state.SkipWithError("postings.tsv or keys.fst");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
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
