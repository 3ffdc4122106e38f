// The media adapter's whole report of one file held in memory, timed report
// by report; every answer must say "ok" true, or the benchmark stops. The
// process keeps its heap as kelu-indexer, the adapter's host, does: left to
// its own policy, glibc gives the top of the heap back after each report of
// a file with a cover and faults the same pages in again for the next, which
// then costs as much as the report.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::bench {

inline void keep_answer(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t,
                        void* answer) {
    static_cast<std::string*>(answer)->assign(text, length);
}

inline bool says_ok(const std::string& answer) {
    const auto report = read_json(answer);
    return report && json_member(*report, "ok") == true;
}

// Runs the benchmark's iterations; false when an answer was not ok (the
// state then carries the error).
inline bool time_whole_reports(benchmark::State& state, const std::string& bytes) {
    give_back_large_blocks();
    test::MemoryStream host{.data = bytes};
    std::string answer;
    for (auto _ : state) {
        host.position = 0;
        media::run_media_adapter(test::memory_stream_callback, &host, nullptr, 0, keep_answer,
                                 &answer);
        state.PauseTiming();
        host.calls.clear();
        const bool ok = says_ok(answer);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the report is not ok");
            return false;
        }
    }
    return true;
}

}  // namespace kelu::bench
