// The chapter byte offsets of a DSDIFF file's tag, moved by the spans of an
// edit within the sound chunks' payloads; one row per fact.
#include "dff_chapter_offsets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace kelu::containers {
namespace {

using test_support::chap;
using test_support::ctoc;
using test_support::frame;
using test_support::no_chapter_offset;
using test_support::tag_bytes;
using namespace std::string_literals;

std::string chapter_tag(std::uint32_t start_offset, std::uint32_t end_offset = no_chapter_offset) {
    return tag_bytes(
        4, {frame("TIT2", "\x03Song"),
            frame("CHAP", chap("c1", 0, 10, frame("TIT2", "\x03One"), start_offset, end_offset))});
}

// The start offset field of the only CHAP frame of chapter_tag.
std::uint32_t start_offset_of(const std::string& bytes) {
    const std::size_t chap_frame = 10 + 10 + 5;
    return read_be32(bytes, chap_frame + 10 + 3 + 8);
}

TEST(DffChapterOffsets, MoveByTheSpansBeforeThem) {
    const std::vector<DffSoundChunk> sound = {{1000, 5000}};
    struct Case {
        std::uint32_t offset;
        std::vector<DffShift> spans;
        std::int64_t expected;  // the new offset, or -1 for outside the payload
    };
    const std::vector<Case> cases = {
        {1012, {}, 1012},
        {6012, {}, 6012},
        {1011, {}, -1},
        {6013, {}, -1},
        {2000, {{100, 40, 140}}, 2100},
        {2000, {{100, 40, 10}}, 1970},
        {2000, {{1990, 20, 500}}, 2000},  // contains the offset
        {2000, {{1960, 40, 50}}, 2010},   // ends exactly at it
        {2000, {{2001, 0, 50}}, 2000},    // lies after it
        {2000, {{100, 40, 140}, {500, 10, 0}, {3000, 10, 0}}, 2090},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string bytes = chapter_tag(c.offset);
        const auto result = relocate_dff_chapter_offsets(bytes, sound, c.spans);
        if (c.expected < 0) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "DFF chapter byte offset lies outside sound payload");
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(start_offset_of(bytes), c.expected);
    }
}

TEST(DffChapterOffsets, TouchOnlyTheOffsetFields) {
    // Unused offsets and tags without chapters stay as they are.
    for (const std::string& tag :
         {chapter_tag(no_chapter_offset), tag_bytes(4, {frame("TIT2", "\x03Song")})}) {
        std::string bytes = tag;
        const std::vector<DffShift> spans = {{0, 10, 20}};
        ASSERT_TRUE(relocate_dff_chapter_offsets(bytes, {}, spans));
        EXPECT_EQ(bytes, tag);
    }

    // Two chapters move independently, in a version-3 tag after a table.
    const std::string first = chap("a", 0, 10, "", 2000, 3000);
    const std::string second = chap("b", 10, 20,
                                    frame("TIT2",
                                          "\x00"
                                          "B"s,
                                          3),
                                    4000, no_chapter_offset);
    const std::string source = tag_bytes(3, {frame("CTOC", ctoc("toc", 3, {"a", "b"}), 3),
                                             frame("CHAP", first, 3), frame("CHAP", second, 3)});
    std::string bytes = source;
    const std::vector<DffSoundChunk> sound = {{0, 100}, {1000, 5000}};
    const std::vector<DffShift> spans = {{100, 40, 140}, {2500, 10, 30}};
    ASSERT_TRUE(relocate_dff_chapter_offsets(bytes, sound, spans));
    const std::string expected = tag_bytes(3, {frame("CTOC", ctoc("toc", 3, {"a", "b"}), 3),
                                               frame("CHAP", chap("a", 0, 10, "", 2100, 3120), 3),
                                               frame("CHAP",
                                                     chap("b", 10, 20,
                                                          frame("TIT2",
                                                                "\x00"
                                                                "B"s,
                                                                3),
                                                          4120, no_chapter_offset),
                                                     3)});
    EXPECT_EQ(bytes, expected);
}

// A relocation of one CHAP frame's start offset, by default within one large
// sound chunk: "ok" or the error text.
std::string relocate(std::uint32_t offset, std::vector<DffShift> spans,
                     std::vector<DffSoundChunk> sound = {{0, 0xFFFFFFF0}}) {
    std::string bytes = tag_bytes(4, {frame("CHAP", chap("c", 0, 0, "", offset))});
    const Status moved = relocate_dff_chapter_offsets(bytes, sound, spans);
    return moved ? "ok" : moved.error().message;
}

TEST(DffChapterOffsets, EachRefusalGivesItsText) {
    struct Row {
        std::string expected;
        std::string outcome;
    };
    const std::vector<Row> rows = {
        {"DFF chapter byte offset lies outside sound payload", relocate(0, {}, {})},
        {"DFF chapter byte offset lies outside sound payload", relocate(11, {}, {{0, 100}})},
        {"DFF relocated offset exceeds bounds", relocate(4000000000u, {{0, 10, 10 + 294967297}})},
        {"DFF chapter offset overflows", relocate(4000000000u, {{0, 10, 10 + 294967296}})},
        {"Relocated chapter offset collides with ignore sentinel",
         relocate(4000000000u, {{0, 10, 10 + 294967295}})},
        {"ok", relocate(4000000000u, {{0, 10, 10 + 294967294}})},
        // Shrinking spans that add up to more than the offset: no position
        // in front of the file.
        {"DFF relocated offset exceeds bounds", relocate(100, {{0, 100, 0}, {0, 100, 0}})},
        {"ok", relocate(100, {{0, 100, 0}})},
    };
    for (const Row& row : rows) EXPECT_EQ(row.outcome, row.expected);
}

}  // namespace
}  // namespace kelu::containers
