// Key map building and searching over synthetic sorted keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/fst_automaton.hpp"
#include "kelu/indexer/fst_builder.hpp"

namespace {

using namespace kelu::indexer;

// Keys shaped like the index's own: lower-case words, digits and spaces.
std::vector<std::string> synthetic_keys(std::size_t count) {
    static const char* const words[] = {
        "bohemian", "rhapsody", "queen",  "karaoke", "standard", "venue",  "catalog",
        "artist",   "love",     "night",  "dance",   "heart",    "summer", "blue",
        "dream",    "fire",     "rain",   "light",   "river",    "song",   "baby",
        "forever",  "wild",     "golden", "street",  "home",     "road",   "city"};
    constexpr std::size_t word_count = sizeof(words) / sizeof(words[0]);
    std::mt19937_64 rng(1110);
    std::vector<std::string> keys;
    keys.reserve(count + count / 4);
    while (keys.size() < count) {
        while (keys.size() < count + count / 8) {
            std::string key = words[rng() % word_count];
            key += ' ';
            key += words[rng() % word_count];
            key += ' ';
            key += std::to_string(rng() % 100000);
            keys.push_back(std::move(key));
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    keys.resize(count);
    // Copied so that the texts lie in key order in memory, as they would when read in.
    return std::vector<std::string>(keys.begin(), keys.end());
}

template <class Keys>
kelu::GrowableBytes build_map(const Keys& keys) {
    FstBuilder builder;
    for (std::size_t i = 0; i < keys.size(); ++i) (void)builder.insert(keys[i], i);
    return std::move(builder).finish();
}

template <class Keys>
void measure_building(benchmark::State& state, const Keys& keys) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const kelu::GrowableBytes map = build_map(keys);
        bytes = map.size();
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    state.counters["mapBytes"] = static_cast<double>(bytes);
}

void BM_BuildKeyMap(benchmark::State& state) {
    measure_building(state, synthetic_keys(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_BuildKeyMap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The keys of a real library, one per line in ascending byte order, from the
// file that KELU_FST_KEYS names; skipped when it names none. The file is read
// before the timing starts.
void BM_BuildKeyMapFromFile(benchmark::State& state) {
    const char* path = std::getenv("KELU_FST_KEYS");
    if (path == nullptr) {
        state.SkipWithError("KELU_FST_KEYS names no key file");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) {
        state.SkipWithError("the key file cannot be read");
        return;
    }
    std::vector<std::string_view> keys;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        keys.push_back(std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
    measure_building(state, keys);
}
BENCHMARK(BM_BuildKeyMapFromFile)->Unit(benchmark::kMillisecond);

// One fuzzy search as the search command runs it for one variant: build the
// automaton, then stream every accepted key.
void BM_LevenshteinSearch(benchmark::State& state) {
    const auto keys = synthetic_keys(100000);
    const auto map = load_fst(std::string(build_map(keys).view()));
    if (!map) {
        state.SkipWithError("map did not load");
        return;
    }
    // A key of the map with one letter dropped, as a typing slip would.
    std::string query = keys[keys.size() / 2];
    query.erase(2, 1);
    state.SetLabel(query);
    const std::uint32_t distance = static_cast<std::uint32_t>(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        const auto automaton = levenshtein_automaton(query, distance);
        const auto matches = fst_matches(*map, *automaton);
        found = matches->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_LevenshteinSearch)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
