/*
 * Checks how edited chapter records are turned back into tag frames, and how a damaged table of
 * contents is rebuilt. Each test builds a small tag, reads its chapters as JSON records, changes
 * or rebuilds them, and compares the outcome with exact bytes or JSON text. Edits reach the tag
 * under the "__chapters" key, and a repair adds "__chapterRepair" beside it. The index list given
 * to expect_edit names the source frames that the edit replaces or removes.
 */
#include "kelu/id3/chapter_edits.hpp"

#include "edit_check.hpp"
#include "kelu/base64.hpp"
#include "kelu/id3/chapter_repair.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

// Version 4 titles use encoding byte 3, while version 3 accepts only encodings 0 and 1, so its
// titles start with a zero byte.
std::string titled(std::string_view text, int version = 4) {
    return version == 4 ? frame("TIT2", "\x03" + std::string(text))
                        : frame("TIT2", '\0' + std::string(text), 3);
}

JsonValue edits_with_chapters(const JsonValue& chapters) {
    JsonValue edits = JsonValue::object();
    edits["__chapters"] = chapters;
    return edits;
}

TEST(ChapterEdits, RecordsEqualToTheirSourceKeepTheirFrames) {
    const std::vector<std::string> frames = {
        frame("CTOC", ctoc("toc", 3, {"a", "b"}, titled("Contents"))),
        frame("CHAP", chap("a", 0, 10, titled("A"))),
        frame("CHAP", chap("b", 10, 20, titled("B"))),
    };
    const Id3v2Tag source = tag_of(4, frames);
    JsonValue records = chapter_records_report(source)["records"];
    // Only the order of the records changes here. The result must still equal the source byte for
    // byte, so order alone neither drops nor adds a frame.
    std::swap(records[0], records[2]);
    const auto result = apply_chapter_edits(source, records);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->drop.empty());
    EXPECT_TRUE(result->add.empty());
    EXPECT_EQ(expect_edit(source, edits_with_chapters(records), {}).bytes, tag_bytes(4, frames));
}

TEST(ChapterEdits, ChangedAndNewRecordsAreWrittenAfterTheKeptFrames) {
    // The s suffix keeps the bytes after the NUL, which a plain literal would lose when read as a
    // C string.
    const std::string link = frame("WXXX", "\x03\0http://x"s);
    const std::vector<std::string> frames = {
        frame("TIT2", "\x03Song"),
        // The title after another subframe, then zero padding.
        frame("CHAP", chap("a", 0, 1000, link + titled("Old") + "\0\0"s, 100, 200)),
        frame("CHAP", chap("b", 1000, 2000)),
    };
    const Id3v2Tag source = tag_of(4, frames);
    JsonValue records = chapter_records_report(source)["records"];

    // A: new title, new start time with its offset cleared, end offset kept.
    records[0]["title"] = "New";
    records[0]["startTime"] = 5u;
    // A null offset is written as FFFFFFFF, the value for an unused offset. The end offset of 200
    // is left alone and must come through unchanged.
    records[0]["startOffset"] = nullptr;
    // B unchanged; C new, with an empty title that is present.
    JsonValue c = new_chapter("c", 2000, 3000, "");
    // With titlePresent true, an empty title still gives a TIT2 frame, which holds just its
    // encoding byte.
    c["titlePresent"] = true;
    records.push_back(c);
    const Edited edited = expect_edit(source, edits_with_chapters(records), {1});
    ASSERT_EQ(frame_ids(edited.tag), "TIT2 CHAP CHAP CHAP");
    // Frame 1, the old A, is dropped and B moves up into its place, so the rewritten A is at index
    // 2. The title now comes first, although the source had it after the link; the other subframe
    // and the two padding bytes follow it.
    EXPECT_EQ(edited.tag.frames[2].raw,
              frame("CHAP", "a\0"s + be32(5) + be32(1000) + be32(0xFFFFFFFF) + be32(200) +
                                titled("New") + link + "\0\0"s));
    EXPECT_EQ(edited.tag.frames[3].raw,
              frame("CHAP", "c\0"s + be32(2000) + be32(3000) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) +
                                frame("TIT2", "\x03")));

    // Version 3: sizes big-endian, an empty present title is 01 FF FE.
    const Id3v2Tag v3 = tag_of(3, {frame("CHAP", chap("a", 0, 10, titled("A", 3)), 3)});
    JsonValue v3_records = chapter_records_report(v3)["records"];
    v3_records[0]["title"] = "";
    const Edited v3_edited = expect_edit(v3, edits_with_chapters(v3_records), {0});
    ASSERT_EQ(frame_ids(v3_edited.tag), "CHAP");
    // The source title was in encoding 0, but the rewritten one uses encoding 1, so even an empty
    // title carries its byte order mark.
    EXPECT_EQ(v3_edited.tag.frames[0].raw,
              frame("CHAP",
                    "a\0"s + be32(0) + be32(10) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) +
                        frame("TIT2", "\x01\xFF\xFE", 3),
                    3));
}

// The child count is stored in one byte, so 255 is the largest table a frame can describe.
TEST(ChapterEdits, TablesTakeUpTo255Children) {
    std::vector<std::string> frames;
    JsonValue children = JsonValue::array();
    for (int i = 0; i < 255; ++i) {
        const std::string id = "c" + std::to_string(i);
        frames.push_back(frame("CHAP", chap(id, 0, 0)));
        children.push_back(id);
    }
    const Id3v2Tag source = tag_of(4, frames);
    JsonValue records = chapter_records_report(source)["records"];
    // The record has no sourceIndex and comes out as a new frame behind the 255 kept chapters,
    // which makes 256 frames.
    JsonValue toc = {{"kind", "toc"},         {"elementId", "toc"},   {"topLevel", true},
                     {"ordered", false},      {"children", children}, {"title", ""},
                     {"titlePresent", false}, {"extraFrames", ""}};
    records.push_back(toc);
    const Edited edited = expect_edit(source, edits_with_chapters(records), {});
    ASSERT_EQ(edited.tag.frames.size(), 256u);
    const std::string_view body = edited.tag.frames.back().body();
    // After the ID and its NUL comes the flag byte: 2 for top level, with the 1 for ordered left
    // clear. The next byte is the child count, FF for 255.
    EXPECT_EQ(body.substr(0, 6), "toc\0\x02\xFF"sv);
}

// A repair approved with the target the reviewer saw.
JsonValue repair_edits(const Id3v2Tag& tag, const JsonValue& remove, bool rebuild,
                       const JsonValue& target) {
    JsonValue edits = JsonValue::object();
    // "source" holds the records as they were before the repair and "__chapters" those wanted
    // after it. The remove list holds source frame indexes.
    edits["__chapterRepair"] = {{"source", chapter_records_report(tag)["records"]},
                                {"remove", remove},
                                {"rebuildContents", rebuild},
                                {"reviewed", true}};
    edits["__chapters"] = target;
    return edits;
}

JsonValue contents(std::string_view id, bool top_level, const JsonValue& children) {
    return build_contents_record(id, top_level, children);
}

// Chapters are sorted by start time: b starts at 0, a and c both at 5000. The tie keeps source
// order, so a stays ahead of c even though c ends earlier.
TEST(ChapterRepair, RebuildsTheContentsFromTheRemainingChapters) {
    const Id3v2Tag source = tag_of(4, {
                                          frame("CHAP", chap("a", 5000, 6000)),
                                          frame("CHAP", chap("b", 0, 10)),
                                          frame("CTOC", ctoc("old", 2, {"a"})),
                                          frame("CHAP", chap("c", 5000, 5000, titled("C"))),
                                      });
    const JsonValue records = chapter_records_report(source)["records"];
    const auto target = rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                                 JsonValue::array(), true);
    ASSERT_TRUE(target) << target.error().message;
    const JsonValue toc = contents("pravon-contents-1", true, json(R"(["b","a","c"])"));
    // The expected table comes from the library's own builder, so its JSON is also pinned as
    // literal text here. Otherwise a mistake in the builder would show up on both sides and cancel
    // out.
    EXPECT_EQ(
        write_compact_json(toc),
        R"({"kind":"toc","elementId":"pravon-contents-1","title":"Contents","titlePresent":true,"extraFrames":"","topLevel":true,"ordered":true,"children":["b","a","c"]})");
    // The comparison is on compact text and members keep their insertion order, so these
    // assignments must follow the order in which the rebuild writes them.
    JsonValue expected = JsonValue::object();
    expected["records"] = JsonValue::array({records[1], records[0], records[3], toc});
    expected["removed"] = JsonValue::array(
        {{{"sourceIndex", 2u},
          {"record", records[2]},
          {"cause",
           "Contents reconstruction replaces the complete old TOC, including its nested "
           "metadata"}}});
    expected["rebuildContents"] = true;
    EXPECT_EQ(write_compact_json(*target), write_compact_json(expected));

    // Only the old table at index 2 is dropped. The chapters are listed in a new order but their
    // frames stay as they are.
    const Edited edited = expect_edit(
        source, repair_edits(source, JsonValue::array(), true, expected["records"]), {2});
    // The flag byte 3 is top level plus ordered, and the second 3 is the child count. The literal
    // is split there because b is a hex digit and would be read as part of the escape.
    EXPECT_EQ(edited.tag.frames.back().raw, frame("CTOC",
                                                  "pravon-contents-1\0\x03\x03"
                                                  "b\0a\0c\0"s +
                                                      titled("Contents")));
}

// The ID is held by a chapter, not a table: chapters and tables share one set of IDs, so the
// numbering moves on to 2.
TEST(ChapterRepair, FreshContentsIdsSkipIdsInUse) {
    const Id3v2Tag source = tag_of(4, {frame("CHAP", chap("pravon-contents-1", 0, 0))});
    const JsonValue records = chapter_records_report(source)["records"];
    const auto target = rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                                 JsonValue::array(), true);
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ((*target)["records"][1]["elementId"], "pravon-contents-2");
}

TEST(ChapterRepair, GroupsOfAtMost255ChaptersGetNestedTables) {
    struct Case {
        int chapters;
        std::vector<std::size_t> nested;  // children of each nested table
    };
    // One table holds at most 255 children, so 300 chapters are split into 255 and 45, with a top
    // table that lists the two nested ones.
    for (const Case& c : std::vector<Case>{{255, {}}, {300, {255, 45}}, {400, {255, 145}}}) {
        SCOPED_TRACE(c.chapters);
        std::vector<std::string> frames;
        // Descending start times: the sort reverses them.
        for (int i = 0; i < c.chapters; ++i) {
            // Chapter 0 gets the latest start and the last one starts at 1, so the last chapter
            // must come first after sorting. The end of 9999 lies after every start.
            frames.push_back(frame("CHAP", chap("c" + std::to_string(i),
                                                static_cast<std::uint32_t>(c.chapters - i), 9999)));
        }
        const Id3v2Tag source = tag_of(4, frames);
        const JsonValue records = chapter_records_report(source)["records"];
        const auto target = rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                                     JsonValue::array(), true);
        ASSERT_TRUE(target) << target.error().message;
        const JsonValue& out = (*target)["records"];
        ASSERT_EQ(out.size(), c.chapters + c.nested.size() + 1);
        EXPECT_EQ(out[0]["elementId"], "c" + std::to_string(c.chapters - 1));
        const JsonValue& top = out.back();
        EXPECT_EQ(top["topLevel"], true);
        // Nested tables take their numbers first. For 300 chapters they are 1 and 2, and the top
        // table is 3.
        EXPECT_EQ(top["elementId"], "pravon-contents-" + std::to_string(c.nested.size() + 1));
        if (c.nested.empty()) {
            EXPECT_EQ(top["children"].size(), 255u);
        }
        for (std::size_t n = 0; n < c.nested.size(); ++n) {
            // The nested tables follow all the chapters in the output, so table n is at index
            // chapters + n.
            const JsonValue& table = out[c.chapters + n];
            EXPECT_EQ(table["elementId"], "pravon-contents-" + std::to_string(n + 1));
            EXPECT_EQ(table["topLevel"], false);
            EXPECT_EQ(table["children"].size(), c.nested[n]);
            EXPECT_EQ(top["children"][n], table["elementId"]);
        }
        if (c.chapters == 400) {
            expect_edit(source, repair_edits(source, JsonValue::array(), true, out), {});
        }
    }
}

TEST(ChapterRepair, RemovesNamedRecordsWithOrWithoutARebuild) {
    const Id3v2Tag source = tag_of(4, {
                                          frame("TIT2", "\x03Song"),
                                          frame("CHAP", chap("a", 0, 10), 4, 0x0040),
                                          frame("CHAP", chap("b", 10, 20)),
                                          frame("CTOC", ctoc("toc", 3, {"b"})),
                                      });
    const JsonValue records = chapter_records_report(source)["records"];
    // Any set frame flag, here 0x0040, makes the chapter read-only, so an ordinary edit cannot
    // describe it.
    ASSERT_TRUE(records[0]["readOnly"].get<bool>());

    // Without a rebuild: the protected record goes, the sound rest stays.
    const Edited removed = expect_edit(
        source,
        repair_edits(source, json("[1]"), false, JsonValue::array({records[1], records[2]})), {1});
    EXPECT_EQ(frame_ids(removed.tag), "TIT2 CHAP CTOC");

    // Every chapter removed with a rebuild: no table at all.
    const auto all = rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                              json("[1, 2]"), true);
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(write_compact_json((*all)["records"]), "[]");
    EXPECT_EQ((*all)["removed"][0]["cause"], "Explicit removal");
    // The remove list names just the two chapters, but frame 3 goes as well: a rebuild discards
    // the old table, and with no chapters left there is nothing to put in a new one.
    const Edited emptied = expect_edit(
        source, repair_edits(source, json("[1, 2]"), true, JsonValue::array()), {1, 2, 3});
    EXPECT_EQ(frame_ids(emptied.tag), "TIT2");
}

}  // namespace
}  // namespace kelu::id3
