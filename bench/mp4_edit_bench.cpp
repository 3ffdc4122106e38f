// MP4 edits per second through the media adapter, on an in-memory host, for a
// 5 MiB m4a whose item list holds a 500 KiB cover, with its moov before the
// media data (faststart) and after it. "in_place" alternates two titles of one
// length, so the ilst is rewritten where it stands; "growing" starts each
// edit from the file as built and adds a 4 KiB comment, so the rest of the
// file moves (all 5 MiB of media when the moov comes first) and every chunk
// offset with it. Each edit reads the file, rewrites it and reads it back. The
// file is laid out by the MP4 tests' box builder; none is written by the
// code under test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelu/media/adapter.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "mp4_test_boxes.hpp"

namespace {

using namespace kelu::media::test_boxes;

constexpr std::size_t cover_bytes = 500 * 1024;
constexpr std::size_t media_bytes = 5 * 1024 * 1024;
constexpr std::size_t chunk_count = 512;

std::string items() {
    std::string cover = kelu::test_support::png(2, 2);
    cover.resize(cover_bytes, '\x42');
    return box("\xA9nam", text("Dancing Queen")) +
           box("\xA9"
               "ART",
               text("ABBA")) +
           box("trkn", data(0, be(3, 4) + be(12, 2) + be(0, 2))) + box("covr", data(14, cover));
}

// The media as chunks of noise, each one a chunk offset points at.
std::vector<std::string> chunks() {
    std::vector<std::string> chunks(chunk_count, std::string(media_bytes / chunk_count, '\0'));
    std::uint32_t noise = 1;
    for (std::string& chunk : chunks) {
        for (char& c : chunk) c = static_cast<char>((noise = noise * 1664525 + 1013904223) >> 24);
    }
    return chunks;
}

std::string m4a(bool faststart) {
    return movie({.faststart = faststart, .udta = udta(items())}, chunks());
}

struct Answer {
    bool ok = false;
};

void keep(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* user) {
    static_cast<Answer*>(user)->ok = std::string_view(text, length).starts_with(R"({"ok":true)");
}

bool edit(kelu::test::MemoryStream& host, const std::string& request) {
    Answer answer;
    kelu::media::run_media_adapter(kelu::test::memory_stream_callback, &host,
                                   reinterpret_cast<const std::uint8_t*>(request.data()),
                                   request.size(), keep, &answer);
    host.calls.clear();
    return answer.ok;
}

void in_place(benchmark::State& state) {
    kelu::test::MemoryStream host{.data = m4a(state.range(0) != 0)};
    const std::string requests[] = {R"({"title":"Waterloo A"})", R"({"title":"Waterloo B"})"};
    std::size_t next = 0;
    for (auto _ : state) {
        if (!edit(host, requests[next++ % 2])) state.SkipWithError("the edit failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "faststart" : "moov last");
}

void growing(benchmark::State& state) {
    const std::string file = m4a(state.range(0) != 0);
    const std::string request = R"({"comment":")" + std::string(4096, 'c') + R"("})";
    kelu::test::MemoryStream host;
    for (auto _ : state) {
        state.PauseTiming();
        host.data = file;
        host.position = 0;
        state.ResumeTiming();
        if (!edit(host, request)) state.SkipWithError("the edit failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "faststart" : "moov last");
}

}  // namespace

BENCHMARK(in_place)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(growing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
