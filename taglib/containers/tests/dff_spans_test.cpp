// The planned spans of a DSDIFF edit: how they move offsets, and that the
// span of a tag whose chapters move is settled before the shift is counted.
#include "dff_spans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsd_files.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers {
namespace {

using test::dff_chunk;
using test_support::frame;

std::string relocated(std::vector<DffShift> shifts, std::uint64_t offset) {
    const Result<std::uint64_t> moved = relocate_dff_offset(shifts, offset);
    return moved ? std::to_string(*moved) : moved.error().message;
}

TEST(DffSpans, AnOffsetMovesWithEverySpanThatEndsAtOrBeforeIt) {
    EXPECT_EQ(relocated({{10, 5, 8}}, 15), "18");  // ends exactly at the offset
    EXPECT_EQ(relocated({{10, 5, 8}}, 14), "14");  // contains it
    EXPECT_EQ(relocated({{10, 5, 8}}, 9), "9");
    EXPECT_EQ(relocated({{10, 5, 0}, {100, 0, 7}}, 200), "202");
    EXPECT_EQ(relocated({{10, 5, 8}, {0, 0, 0}}, 4294967293), "4294967296");
    EXPECT_EQ(relocated({{10, 5, 9}}, 4294967293), "DFF relocated offset exceeds bounds");
    EXPECT_EQ(relocated({{0, 20, 0}}, 20), "0");
    EXPECT_EQ(relocated({{0, 20, 0}, {30, 0, 0}}, 30), "10");
    // A sum below zero wraps far above 4 GiB.
    EXPECT_EQ(relocated({{10, 0, 0}, {0, 10, 0}, {10, 1, 0}}, 11), "0");
}

TEST(DffSpans, ChunksCarryTheirPadByte) {
    EXPECT_EQ(build_dff_chunk("ABCD", "xyz"), dff_chunk("ABCD", "xyz"));
    EXPECT_EQ(build_dff_chunk("ABCD", "xyz").size(), 16u);
    EXPECT_EQ(build_dff_chunk("ABCD", "").size(), 12u);
}

TEST(DffSpans, TheTagSpanCountsInTheShiftWhenAnUnchangedTagComesBackShorter) {
    // PROP holds a tag with chapters and 20 bytes of padding; a DIIN chunk
    // in front of the sound data shrinks by 12.
    const test::DstSound sound{{"abc", "de"}, false, {}};
    const auto tag_with = [](std::uint64_t start, std::string_view padding) {
        return test_support::tag_bytes(
            4,
            {frame("TIT2", "\x03Tone"),
             frame("CHAP", test_support::chap("c1", 0, 9, "", start + 4, start + 8))},
            padding);
    };
    const std::string padding(20, '\0');
    test::DffFile file{
        {test::dff_fver(), test::dff_prop("DST ", 2, dff_chunk("id3 ", tag_with(0, padding))),
         test::dff_diin("Tone plus twelve", {}), sound.chunk()},
        {}};
    const std::uint64_t start = file.offset_of(3) + 12;
    file.chunks[1] = test::dff_prop("DST ", 2, dff_chunk("id3 ", tag_with(start, padding)));
    test::MemoryStream host;
    host.data = file.bytes();
    const auto layout = parse_dff(host.stream(false));
    ASSERT_TRUE(layout) << layout.error().message;

    DffSpanPlan plan;
    plan.native = DffSpan{layout->diin->offset, dff_chunk_extent(*layout->diin),
                          test::dff_diin("Tone", {})};  // 12 bytes fewer
    // The same frames written without the padding the stored tag had.
    std::string new_tag = tag_with(start, "");
    ASSERT_TRUE(relocate_dff_chapters(host.stream(false), *layout, new_tag, true, plan));
    ASSERT_TRUE(plan.id3);
    EXPECT_EQ(plan.id3->offset, layout->prop.offset);
    EXPECT_EQ(plan.id3->old_length - plan.id3->new_bytes.size(), 20u);
    EXPECT_EQ(new_tag, tag_with(start - 32, ""));
    EXPECT_EQ(relocated(plan.shifts(), start), std::to_string(start - 32));
}

TEST(DffSpans, NoTagSpanJoinsWhenTheSoundDataStays) {
    test::DffFile file{{test::dff_fver(), test::dff_prop(),
                        dff_chunk("DSD ", test::pattern_bytes(64)), test::dff_diin("Song", {}),
                        dff_chunk("ID3 ", test_support::tag_bytes(
                                              4, {frame("CHAP", test_support::chap("c1", 0, 9))}))},
                       {}};
    test::MemoryStream host;
    host.data = file.bytes();
    const auto layout = parse_dff(host.stream(false));
    ASSERT_TRUE(layout) << layout.error().message;
    DffSpanPlan plan;
    plan.native = DffSpan{layout->diin->offset, dff_chunk_extent(*layout->diin), ""};
    std::string tag = layout->id3_payload;
    ASSERT_TRUE(relocate_dff_chapters(host.stream(false), *layout, tag, true, plan));
    EXPECT_FALSE(plan.id3);
}

}  // namespace
}  // namespace kelu::containers
