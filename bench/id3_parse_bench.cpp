// Tags parsed per second: a typical tag with about 2 MiB of cover art, and a
// small tag of text frames only.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kelu/id3/tag.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace {

using namespace kelu::id3;
using kelu::test_support::frame;

std::string text_frame(std::string_view id, std::string_view text) {
    return frame(id, encode_id3_text(text, 4));
}

std::string tag_bytes(bool with_cover) {
    // The counts given for COMM and TXXX keep the NULs inside the literals: 1 + 3 + 1 + 15 = 20
    // and 1 + 16 + 1 + 2 = 20. The COMM literal is split after \x03 because the e of eng would
    // otherwise be read as another hex digit.
    std::vector<std::string> frames = {
        text_frame("TIT2", "Bohemian Rhapsody"),
        text_frame("TPE1", "Queen"),
        text_frame("TALB", "A Night at the Opera"),
        text_frame("TDRC", "1975"),
        text_frame("TRCK", "11/12"),
        text_frame("TCON", "Rock"),
        text_frame("TPE2", "Queen"),
        text_frame("TCOM", "Freddie Mercury"),
        frame("COMM", std::string("\x03"
                                  "eng\0Karaoke version",
                                  20)),
        frame("TXXX", std::string("\x03KARAOKE_PROVIDER\0SF", 20)),
    };
    if (with_cover) {
        std::string picture("\x00image/jpeg\0\x03\0", 14);
        // Takes off the 14 bytes already there, so the frame body is 2,097,152 bytes in all.
        picture.append(2 * 1024 * 1024 - picture.size(), '\x5A');
        frames.push_back(frame("APIC", picture));
    }
    // The full name reaches the shared helper; the bare one would find this function, which takes
    // only a bool.
    return kelu::test_support::tag_bytes(4, frames, std::string(1024, '\0'));
}

void parse(benchmark::State& state, bool with_cover) {
    // Built once before the loop, so that making the tag is not timed.
    const std::string bytes = tag_bytes(with_cover);
    for (auto _ : state) {
        auto tag = parse_id3v2_tag(bytes);
        if (!tag) state.SkipWithError(tag.error().message.c_str());
        benchmark::DoNotOptimize(tag);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the whole tag for each pass, cover included.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_ParseTagWithCoverArt(benchmark::State& state) {
    parse(state, true);
}
void BM_ParseTextOnlyTag(benchmark::State& state) {
    parse(state, false);
}

BENCHMARK(BM_ParseTagWithCoverArt);
BENCHMARK(BM_ParseTextOnlyTag);

}  // namespace
