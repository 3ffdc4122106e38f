// The media adapter on chunk lists and metadata block lists: the inspection
// of a 48 MB WAV of 6,000,000 empty chunks (refused once the walk passes
// 65,536 chunks), and of the largest forms and FLAC streams still read (65,536
// chunks or blocks, which TagLib then reads too). The streams are computed by
// the pattern host, never held, so the process's peak resident size
// ("peak_rss_mib", taken after the runs; run one benchmark at a time with
// --benchmark_filter to read it for that one) is the adapter's own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/media/adapter.hpp"
#include "kelu/test_support/pattern_stream.hpp"

namespace {

using kelu::test::PatternStream;

void keep(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* user) {
    *static_cast<std::string*>(user) = std::string(text, length);
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void inspect(benchmark::State& state, PatternStream host, std::string_view expected) {
    std::string answer;
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        host.position = host.calls = host.bytes_read = 0;
        kelu::media::run_media_adapter(kelu::test::pattern_stream_callback, &host, nullptr, 0, keep,
                                       &answer);
        calls = host.calls;
        bytes = host.bytes_read;
    }
    if (answer.find(expected) == std::string::npos) state.SkipWithError(answer.c_str());
    state.counters["stream_calls"] = static_cast<double>(calls);
    state.counters["bytes_read"] = static_cast<double>(bytes);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

void wav_of_6000000_empty_chunks(benchmark::State& state) {
    inspect(state, kelu::test::wav_of_empty_chunks(6000000),
            R"("error":"RIFF/AIFF form exceeds 65536 chunks")");
}

void wav_of_65536_chunks(benchmark::State& state) {
    inspect(state, kelu::test::wav_of_empty_chunks(65534), R"("ok":true)");
}

void aiff_of_65536_chunks(benchmark::State& state) {
    inspect(state, kelu::test::aiff_of_empty_chunks(65534), R"("ok":true)");
}

void flac_of_65536_blocks(benchmark::State& state) {
    inspect(state, kelu::test::flac_of_empty_padding(65534), R"("ok":true)");
}

BENCHMARK(wav_of_6000000_empty_chunks)->Unit(benchmark::kMillisecond);
BENCHMARK(wav_of_65536_chunks)->Unit(benchmark::kMillisecond);
BENCHMARK(aiff_of_65536_chunks)->Unit(benchmark::kMillisecond);
BENCHMARK(flac_of_65536_blocks)->Unit(benchmark::kMillisecond);

}  // namespace
