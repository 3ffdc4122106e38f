// Rich views built per second for a tag with 2 MiB of cover art and 512
// chapter frames (a top-level table, two nested tables and 509 titled
// chapters), besides the usual text frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"

namespace {

using namespace kelu::id3;
using namespace kelu::test_support;

std::string text_frame(std::string_view id, std::string_view text) {
    return frame(id, encode_id3_text(text, 4));
}

// A baseline JPEG header (1000 x 1000) followed by filler up to 2 MiB.
std::string cover_frame() {
    // The 14 bytes before the JPEG are text encoding 0, the MIME type with its NUL, picture type 3
    // and the NUL of an empty description. The length is given because the literal holds NULs, the
    // first at its very start.
    std::string picture = std::string("\x00image/jpeg\0\x03\0", 14) + jpeg(1000, 1000);
    // The filler allows for the bytes already there, so the frame body comes to 2,097,152 bytes.
    picture.append(2 * 1024 * 1024 - picture.size(), '\x5A');
    return frame("APIC", picture);
}

std::string toc_frame(std::string_view id, bool top_level,
                      const std::vector<std::string>& children) {
    // Bit 0 is set in both values; bit 1 marks the top-level table.
    return frame("CTOC", ctoc(id, top_level ? 3 : 1, children));
}

std::string chapter_frame(int index) {
    // Chapters abut, one second each: index 2 runs from 2000 to 3000 ms.
    const auto start = static_cast<std::uint32_t>(index) * 1000;
    return frame("CHAP", chap("ch" + std::to_string(index), start, start + 1000,
                              text_frame("TIT2", "Chapter " + std::to_string(index))));
}

std::string tag_bytes() {
    std::vector<std::string> frames = {
        text_frame("TIT2", "Bohemian Rhapsody"),
        text_frame("TPE1", "Queen"),
        text_frame("TALB", "A Night at the Opera"),
        text_frame("TDRC", "1975"),
        text_frame("TCON", "Rock"),
        frame("TXXX", std::string("\x03KARAOKE_PROVIDER\0SF", 20)),
        cover_frame(),
    };
    // With the three tables this makes the 512 entries checked before timing. A CTOC frame counts
    // its children in one byte, 255 at most, so the chapters are split 255 and 254 between two
    // tables.
    constexpr int chapter_count = 509;
    std::vector<std::string> first, second;
    for (int i = 0; i < chapter_count; ++i)
        (i < 255 ? first : second).push_back("ch" + std::to_string(i));
    frames.push_back(toc_frame("toc", true, {"part1", "part2"}));
    frames.push_back(toc_frame("part1", false, first));
    frames.push_back(toc_frame("part2", false, second));
    for (int i = 0; i < chapter_count; ++i) frames.push_back(chapter_frame(i));
    // Qualified because this function hides the helper of the same name.
    return kelu::test_support::tag_bytes(4, frames);
}

void BM_RichViewCoverAndChapters(benchmark::State& state) {
    // Parsed once, ahead of the loop, so that only building the view is timed.
    const auto tag = parse_id3v2_tag(tag_bytes());
    if (!tag) {
        state.SkipWithError(tag.error().message.c_str());
        return;
    }
    // One untimed view checks the tag first: chapters and cover must be writable, and the tables
    // count among the chapter entries.
    const RichTagView check = rich_tag_report(*tag);
    if (!check["chaptersWritable"].get<bool>() || check["chapters"].size() != 512 ||
        check["artwork"][0]["readOnly"].get<bool>()) {
        state.SkipWithError("the benchmark tag does not give the intended view");
        return;
    }
    for (auto _ : state) {
        RichTagView view = rich_tag_report(*tag);
        benchmark::DoNotOptimize(view);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["views_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RichViewCoverAndChapters)->Unit(benchmark::kMillisecond);

}  // namespace
