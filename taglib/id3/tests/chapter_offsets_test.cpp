// The chapter byte offsets of a tag moved by an editor's mapping: which
// fields the mapping sees, and that nothing else of the tag changes.
#include "kelu/id3/chapter_offsets.hpp"

#include <vector>

#include "tag_builder.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

TEST(ChapterOffsets, EveryStoredOffsetGoesThroughTheMoveAndNothingElseChanges) {
    // A version-3 tag: a table, a chapter with both offsets and a subframe,
    // and one whose end offset is unused.
    const auto tag_with = [](std::uint32_t a_start, std::uint32_t a_end, std::uint32_t b_start) {
        return tag_bytes(
            3, {frame("TIT2", "\0Song"s, 3), frame("CTOC", ctoc("toc", 3, {"a", "b"}), 3),
                frame("CHAP", chap("a", 0, 10, frame("TIT2", "\0A"s, 3), a_start, a_end), 3),
                frame("CHAP", chap("b", 10, 20, "", b_start), 3)});
    };
    std::string bytes = tag_with(2000, 3000, 4000);
    std::vector<std::uint32_t> seen;
    const auto moved = move_chapter_offsets(bytes, [&](std::uint32_t offset) {
        seen.push_back(offset);
        return Result<std::uint32_t>(offset + 7);
    });
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{2000, 3000, 4000}));
    EXPECT_EQ(bytes, tag_with(2007, 3007, 4007));

    // A tag without chapters, or with unused offsets only, never calls the move.
    for (const std::string& tag : {tag_bytes(4, {frame("TIT2", "\x03Song")}),
                                   tag_bytes(4, {frame("CHAP", chap("c", 0, 10))})}) {
        std::string unchanged = tag;
        ASSERT_TRUE(move_chapter_offsets(
            unchanged, [](std::uint32_t) -> Result<std::uint32_t> { return fail("called"); }));
        EXPECT_EQ(unchanged, tag);
    }
}

}  // namespace
}  // namespace kelu::id3
