// Rich views built per second for a tag with 2 MiB of cover art and 512
// chapter frames (a top-level table, two nested tables and 509 titled
// chapters), besides the usual text frames.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/id3/text.hpp"

namespace {

using namespace kelu::id3;

std::string frame(std::string_view id, std::string_view body) {
    return encode_frame_with_flags(id, body, 0, 4);
}

std::string text_frame(std::string_view id, std::string_view text) {
    return frame(id, encode_id3_text(text, 4));
}

// A baseline JPEG header (1000 x 1000) followed by filler up to 2 MiB.
std::string cover_frame() {
    std::string picture("\x00image/jpeg\0\x03\0", 14);
    picture += std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    picture +=
        std::string("\xFF\xC0\0\x11\x08\x03\xE8\x03\xE8\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 19);
    picture.append(2 * 1024 * 1024 - picture.size(), '\x5A');
    return frame("APIC", picture);
}

std::string toc_frame(std::string_view id, bool top_level,
                      const std::vector<std::string>& children) {
    std::string body(id);
    body.push_back('\0');
    body.push_back(top_level ? '\x03' : '\x01');
    body.push_back(static_cast<char>(children.size()));
    for (const auto& child : children) body += child + '\0';
    return frame("CTOC", body);
}

std::string chapter_frame(int index) {
    std::string body = "ch" + std::to_string(index);
    body.push_back('\0');
    kelu::append_be32(body, static_cast<std::uint32_t>(index) * 1000);
    kelu::append_be32(body, static_cast<std::uint32_t>(index + 1) * 1000);
    kelu::append_be32(body, 0xFFFFFFFF);
    kelu::append_be32(body, 0xFFFFFFFF);
    body += text_frame("TIT2", "Chapter " + std::to_string(index));
    return frame("CHAP", body);
}

std::string tag_bytes() {
    std::string area;
    area += text_frame("TIT2", "Bohemian Rhapsody");
    area += text_frame("TPE1", "Queen");
    area += text_frame("TALB", "A Night at the Opera");
    area += text_frame("TDRC", "1975");
    area += text_frame("TCON", "Rock");
    area += frame("TXXX", std::string("\x03KARAOKE_PROVIDER\0SF", 20));
    area += cover_frame();
    constexpr int chapter_count = 509;
    std::vector<std::string> first, second;
    for (int i = 0; i < chapter_count; ++i)
        (i < 255 ? first : second).push_back("ch" + std::to_string(i));
    area += toc_frame("toc", true, {"part1", "part2"});
    area += toc_frame("part1", false, first);
    area += toc_frame("part2", false, second);
    for (int i = 0; i < chapter_count; ++i) area += chapter_frame(i);
    std::string tag("ID3\x04\0\0", 6);
    const auto size = write_syncsafe_int(area.size());
    tag.append(size.data(), size.size());
    return tag + area;
}

void BM_RichViewCoverAndChapters(benchmark::State& state) {
    const auto tag = parse_id3v2_tag(tag_bytes());
    if (!tag) {
        state.SkipWithError(tag.error().message.c_str());
        return;
    }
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
