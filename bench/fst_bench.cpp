// Key map building and searching over synthetic sorted keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/fst_automaton.hpp"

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

std::string build_map(const std::vector<std::string>& keys) {
    FstBuilder builder;
    for (std::size_t i = 0; i < keys.size(); ++i) (void)builder.insert(keys[i], i);
    return std::move(builder).finish();
}

void BM_BuildKeyMap(benchmark::State& state) {
    const auto keys = synthetic_keys(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string map = build_map(keys);
        bytes = map.size();
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    state.counters["mapBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildKeyMap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One fuzzy search as the search command runs it for one variant: build the
// automaton, then stream every accepted key.
void BM_LevenshteinSearch(benchmark::State& state) {
    const auto keys = synthetic_keys(100000);
    const auto map = load_fst(build_map(keys));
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
