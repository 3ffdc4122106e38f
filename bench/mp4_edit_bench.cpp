// MP4 edits per second through the media adapter, on an in-memory host, for a
// 5 MiB m4a whose item list holds a 500 KiB cover, with its moov before the
// media data (faststart) and after it. "in_place" alternates two titles of one
// length, so the ilst is rewritten where it stands; "growing" starts each
// edit from the file as built and adds a 4 KiB comment, so the rest of the
// file moves (all 5 MiB of media when the moov comes first) and every chunk
// offset with it. Each edit reads the file, rewrites it and reads it back. The
// file is laid out by hand here; none is written by the code under test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "kelu/media/adapter.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace {

constexpr std::size_t cover_bytes = 500 * 1024;
constexpr std::size_t media_bytes = 5 * 1024 * 1024;
constexpr std::size_t chunk_count = 512;

std::string be(std::uint64_t value, int bytes) {
    std::string out(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        out[static_cast<std::size_t>(bytes - 1 - i)] = static_cast<char>(value >> (8 * i));
    return out;
}

std::string box(std::string_view type, std::string_view payload) {
    return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

std::string item(std::string_view type, std::uint32_t data_type, std::string_view value) {
    return box(type, box("data", be(data_type, 4) + be(0, 4) + std::string(value)));
}

std::string cover() {
    std::string png =
        "\x89PNG\r\n\x1a\n" + be(13, 4) + "IHDR" + be(500, 4) + be(500, 4) + "\x08\x02\x00\x00\x00";
    png += be(0, 4);
    png.resize(cover_bytes, '\x42');
    return png;
}

std::string udta() {
    const std::string items = item("\xA9nam", 1, "Dancing Queen") +
                              item(
                                  "\xA9"
                                  "ART",
                                  1, "ABBA") +
                              item("trkn", 0, be(3, 4) + be(12, 2) + be(0, 2)) +
                              item("covr", 14, cover());
    const std::string hdlr = box("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
    return box("udta", box("meta", be(0, 4) + hdlr + box("ilst", items)));
}

// The moov with its chunk offsets counted from `base`, where the media begin.
std::string moov(std::uint64_t base) {
    std::string table = be(0, 4) + be(chunk_count, 4);
    for (std::size_t i = 0; i < chunk_count; ++i)
        table += be(base + i * (media_bytes / chunk_count), 4);
    const std::string stbl = box("stbl", box("stsd", be(0, 8)) + box("stco", table));
    const std::string trak = box("trak", box("tkhd", be(0, 84)) + box("mdia", box("minf", stbl)));
    return box("moov", box("mvhd", be(0, 100)) + trak + udta());
}

std::string m4a(bool faststart) {
    std::string media(media_bytes, '\0');
    for (std::size_t i = 0; i < media.size(); ++i)
        media[i] = static_cast<char>(i * 2654435761u >> 24);
    const std::string ftyp = box("ftyp", "M4A " + be(0, 4));
    if (!faststart) return ftyp + box("mdat", media) + moov(ftyp.size() + 8);
    const std::uint64_t base = ftyp.size() + moov(0).size() + 8;
    return ftyp + moov(base) + box("mdat", media);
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
