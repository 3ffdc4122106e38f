// Reading one large object: the member rate should stay flat as the member
// count grows tenfold, since members are found through a key index.
#include <string>

#include <benchmark/benchmark.h>

#include "kelu/json.hpp"

namespace {

std::string large_object(std::size_t members) {
    std::string text = "{";
    for (std::size_t i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"member" + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += '}';
    return text;
}

void read_large_object(benchmark::State& state) {
    const auto members = static_cast<std::size_t>(state.range(0));
    const std::string text = large_object(members);
    for (auto _ : state) {
        auto value = kelu::read_json(text);
        if (!value || value->size() != members) state.SkipWithError("object did not read");
        benchmark::DoNotOptimize(value);
    }
    state.counters["members/s"] = benchmark::Counter(static_cast<double>(members),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(read_large_object)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
