// Encoding speed of the QXT writer on the value of the large table-heavy
// document that the decoding benchmark reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "kelu/qxt/decode.hpp"
#include "kelu/qxt/encode.hpp"
#include "kelu/test_support/catalogue_documents.hpp"

namespace {

const kelu::JsonValue& document_value() {
    static const kelu::JsonValue value = [] {
        auto decoded = kelu::qxt::decode_qxt(kelu::test_support::table_heavy_qxt(10u << 20));
        if (!decoded) {
            std::fprintf(stderr, "benchmark document: %s\n", decoded.error().message.c_str());
            std::abort();
        }
        return std::move(*decoded);
    }();
    return value;
}

void encode(benchmark::State& state, bool nested_as_attachments) {
    const kelu::JsonValue& value = document_value();
    kelu::qxt::EncodeOptions options;
    options.nested_as_attachments = nested_as_attachments;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = kelu::qxt::encode_qxt(value, options);
        if (!text) {
            state.SkipWithError(text.error().message.c_str());
            return;
        }
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    // Measured in bytes written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(bytes) / (1024.0 * 1024.0),
                                                 benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// As structured output writes: object and array cells as attachments.
void BM_EncodeTableHeavy(benchmark::State& state) {
    encode(state, true);
}

// Objects of one shape flattened into path columns.
void BM_EncodeTableHeavyPathColumns(benchmark::State& state) {
    encode(state, false);
}

}  // namespace

BENCHMARK(BM_EncodeTableHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTableHeavyPathColumns)->Unit(benchmark::kMillisecond);
