// The media adapter's reports: reports per second for a typical m4a and flac
// file each holding a 500 KiB cover, and kelu-indexer's build over 10,000
// tagged m4a and flac files against the same build over untagged mp3 files
// of the same names ("tagged_to_untagged" is the ratio of their times, taken
// in one run). Every report must say "ok" true and every build succeed. The
// files are laid out by hand here; none is written by the code under test.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "kelu/indexer/build.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "media_files.hpp"
#include "whole_reports.hpp"

namespace {

using kelu::bench::be;
using kelu::bench::cover;
using kelu::bench::flac;

// An MP4 box: a big-endian 32-bit size that counts its own 8 header bytes, the four-character
// type, then the payload. "ABBA" as a bare payload gives a size of 12. The size keeps only the low
// 32 bits, so a payload has to stay under 4 GiB.
std::string box(std::string_view type, std::string_view payload) {
    return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

// The inner data box starts with type 1 (UTF-8 text) and a zero locale, so "ABBA" makes a data box
// of 20 bytes inside an item of 28.
std::string text_item(std::string_view type, std::string_view text) {
    return box(type, box("data", be(1, 4) + be(0, 4) + std::string(text)));
}

std::string m4a(const std::string& picture) {
    // Some names are split after \xA9 because a hex escape takes in every hex digit that follows:
    // the A of "ART" and the a of "alb" would join it, while the n of "nam" ends it. In trkn,
    // be(3, 4) covers two reserved bytes and track 3, and be(12, 2) is the total.
    std::string items = text_item("\xA9nam", "Dancing Queen") +
                        text_item(
                            "\xA9"
                            "ART",
                            "ABBA") +
                        text_item(
                            "\xA9"
                            "alb",
                            "Arrival") +
                        box("trkn", box("data", be(0, 8) + be(3, 4) + be(12, 2) + be(0, 2))) +
                        box("----", box("mean", be(0, 4) + "com.apple.iTunes") +
                                        box("name", be(0, 4) + "KARAOKE_PROVIDER") +
                                        box("data", be(1, 4) + be(0, 4) + "SF"));
    // Type 14 marks the picture as PNG. An empty picture leaves the covr item out altogether.
    if (!picture.empty()) items += box("covr", box("data", be(14, 4) + be(0, 4) + picture));
    const std::string hdlr = box("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
    // The four zero bytes that open meta are its version and flags; without them a reader would
    // take the start of hdlr at the wrong offset.
    return box("ftyp", "M4A " + be(0, 4)) +
           box("moov", box("udta", box("meta", be(0, 4) + hdlr + box("ilst", items)))) +
           box("mdat", std::string(2048, '\0'));
}

void report(benchmark::State& state, const std::string& bytes) {
    // On false the function leaves before the rate is set, so an unsuccessful run shows no
    // reports_per_second.
    if (!kelu::bench::time_whole_reports(state, bytes)) return;
    state.counters["reports_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void m4a_with_cover(benchmark::State& state) {
    // The file is built while the argument is evaluated, before any timed iteration starts.
    report(state, m4a(cover()));
}
void flac_with_cover(benchmark::State& state) {
    report(state, flac(cover()));
}

void m4a_without_cover(benchmark::State& state) {
    report(state, m4a(""));
}
void flac_without_cover(benchmark::State& state) {
    report(state, flac(""));
}

// With UseRealTime the rate counter divides by wall-clock time instead of CPU time.
BENCHMARK(m4a_with_cover)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(flac_with_cover)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(m4a_without_cover)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(flac_without_cover)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Seconds taken by one build, or -1 when it fails; a steady clock never yields a negative
// duration, so the two can't be confused.
double build_seconds(const std::string& root, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const auto stats = kelu::indexer::build_index({root}, out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return stats ? took.count() : -1;
}

void indexer_build_tagged_against_untagged(benchmark::State& state) {
    constexpr int files = 10000;
    kelu::test_support::TempTree tagged;
    kelu::test_support::TempTree untagged;
    kelu::test_support::TempTree out;
    if (!tagged.make("/tmp/") || !untagged.make("/tmp/") || !out.make("/tmp/")) {
        state.SkipWithError("no temporary tree");
        return;
    }
    const std::string small_m4a = m4a("");
    const std::string small_flac = flac("");
    const std::string mp3 = "\xFF\xFB\x90\x64" + std::string(400, '\x11');
    for (int i = 0; i < files; ++i) {
        // Both trees share the stem, so names differ only in extension: i = 7 gives "Artist 7 -
        // Title 7.flac" and "Artist 7 - Title 7.mp3".
        const std::string stem = "Artist " + std::to_string(i) + " - Title " + std::to_string(i);
        const bool even = i % 2 == 0;
        tagged.file(stem + (even ? ".m4a" : ".flac"), even ? small_m4a : small_flac);
        untagged.file(stem + ".mp3", mp3);
    }
    double tagged_seconds = 0;
    double untagged_seconds = 0;
    for (auto _ : state) {
        const double tagged_run = build_seconds(tagged.root, out.path("tagged"));
        const double untagged_run = build_seconds(untagged.root, out.path("untagged"));
        // Checked before the sums, which a -1 would distort.
        if (tagged_run < 0 || untagged_run < 0) {
            state.SkipWithError("a build failed");
            return;
        }
        tagged_seconds += tagged_run;
        untagged_seconds += untagged_run;
    }
    // A ratio of totals, not a mean of ratios: tagged runs of 0.4, 0.5 and 0.6 s against 0.2, 0.3
    // and 0.5 s give 1.5 / 1.0 = 1.5.
    state.counters["tagged_to_untagged"] = tagged_seconds / untagged_seconds;
    state.counters["tagged_ms"] = 1000 * tagged_seconds / static_cast<double>(state.iterations());
    state.counters["untagged_ms"] =
        1000 * untagged_seconds / static_cast<double>(state.iterations());
}

// Each iteration holds both builds, so the benchmark's own time is their sum; the counters tell
// them apart.
BENCHMARK(indexer_build_tagged_against_untagged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
