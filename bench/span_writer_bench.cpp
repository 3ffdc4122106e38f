// The staged span writer's tail move: a 1-byte growth at the start of an
// in-memory stream moves every byte of it through the 1 MiB buffer. Reported
// as MiB moved per second, for streams of 64 MiB and 512 MiB.
#include <benchmark/benchmark.h>

#include <string>

#include "kelu/media_io/span_writer.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace {

constexpr std::size_t mib = 1048576;

void grow_at_start(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) * mib;
    kelu::test::MemoryStream host;
    // Room for every growth, so that the host never reallocates its bytes.
    host.data.reserve(size + mib);
    host.data.assign(size, '\x5A');
    const kelu::media_io::CallerStream stream = host.stream(true);
    double moved = 0;
    for (auto _ : state) {
        moved += static_cast<double>(host.data.size());
        const auto status = kelu::media_io::replace_stream_span(stream, 0, 0, "x");
        if (!status) state.SkipWithError(status.error().message.c_str());
        host.calls.clear();
    }
    state.counters["MiB_per_second"] = benchmark::Counter(moved / mib, benchmark::Counter::kIsRate);
}

BENCHMARK(grow_at_start)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
