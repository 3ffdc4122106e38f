// The media adapter's generic edits: edits per second of a title on a flac
// file holding a 500 KiB cover, once where the blocks fit the old space (the
// title alternates between two texts of one length) and once where they do
// not (a long comment added to a file without padding, so the audio moves
// every time), and of a title on an mp3 whose ID3v2 tag has padding. With
// glibc's default mmap threshold every buffer of the cover's size may be
// mapped afresh; run with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864
// to see the edit without that cost.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "kelu/media/adapter.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "media_files.hpp"

namespace {

// A member name in a value would be escaped, so the text is searched for it
// rather than parsed (which would cost more than the edit).
void keep(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* user) {
    *static_cast<bool*>(user) =
        std::string_view(text, length).find(R"("ok":true)") != std::string_view::npos;
}

// One edit through the adapter; false when it did not answer "ok" true.
bool edit(kelu::test::MemoryStream& host, std::string_view request) {
    host.position = 0;
    host.calls.clear();
    bool ok = false;
    kelu::media::run_media_adapter(kelu::test::memory_stream_callback, &host,
                                   reinterpret_cast<const std::uint8_t*>(request.data()),
                                   request.size(), keep, &ok);
    return ok;
}

void count_edits(benchmark::State& state) {
    state.counters["edits_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each edit swaps the title for another of the same length.
void alternating_titles(benchmark::State& state, const std::string& file) {
    kelu::test::MemoryStream host{.data = file};
    const std::string_view requests[] = {R"({"title":"Title A"})", R"({"title":"Title B"})"};
    std::size_t next = 0;
    for (auto _ : state) {
        if (!edit(host, requests[next ^= 1])) state.SkipWithError("edit failed");
    }
    count_edits(state);
}

void flac_with_cover_in_place(benchmark::State& state) {
    alternating_titles(state, kelu::bench::flac(kelu::bench::cover(), 4096));
}

void flac_with_cover_audio_moved(benchmark::State& state) {
    const std::string file = kelu::bench::flac(kelu::bench::cover());
    const std::string request = R"({"comment":")" + std::string(600, 'c') + R"("})";
    kelu::test::MemoryStream host;
    for (auto _ : state) {
        host.data = file;  // a copy of 500 KiB: small beside the edit
        if (!edit(host, request)) state.SkipWithError("edit failed");
    }
    count_edits(state);
}

void mp3_title(benchmark::State& state) {
    using kelu::test_support::frame;
    const std::string tag =
        kelu::test_support::tag_bytes(4,
                                      {frame("TIT2",
                                             "\x03"
                                             "Dancing Queen"),
                                       frame("TPE1",
                                             "\x03"
                                             "ABBA"),
                                       frame("TXXX", std::string("\x03KARAOKE_PROVIDER\0SF", 20))},
                                      std::string(1024, '\0'));
    std::string audio;
    for (int i = 0; i < 40; ++i) audio += "\xFF\xFB\x90\x64" + std::string(413, '\x11');
    alternating_titles(state, tag + audio);
}

BENCHMARK(flac_with_cover_in_place)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(flac_with_cover_audio_moved)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(mp3_title)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
