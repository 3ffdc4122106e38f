// Decoding speed of the QXT reader on a large table-heavy document.
#include <benchmark/benchmark.h>

#include "kelu/qxt/decode.hpp"
#include "kelu/test_support/catalogue_documents.hpp"

namespace {

const std::string& document() {
    // Built on the first call and kept for the process, so both benchmarks decode the same text.
    static const std::string text = kelu::test_support::table_heavy_qxt(10u << 20);
    return text;
}

void decode(benchmark::State& state, const kelu::qxt::DecodeOptions& options) {
    // Fetched ahead of the loop, so that building the text is not timed.
    const std::string& text = document();
    for (auto _ : state) {
        auto value = kelu::qxt::decode_qxt(text, options);
        if (!value) {
            state.SkipWithError(value.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // Takes the size of one pass: the library multiplies it by the iterations and divides by the
    // time.
    state.counters["MiB/s"] =
        benchmark::Counter(static_cast<double>(text.size()) / (1024.0 * 1024.0),
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

void BM_DecodeTableHeavy(benchmark::State& state) {
    decode(state, {});
}

void BM_DecodeTableHeavyWithByteLimit(benchmark::State& state) {
    kelu::qxt::DecodeOptions options;
    // 64 MiB, against the 10 MiB asked of the document; a decode that failed on the limit would
    // end the run with an error.
    options.byte_limit = 64u << 20;
    decode(state, options);
}

}  // namespace

BENCHMARK(BM_DecodeTableHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTableHeavyWithByteLimit)->Unit(benchmark::kMillisecond);
