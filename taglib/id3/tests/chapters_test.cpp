/*
 * Checks the reading side of ID3 chapters: parsing one CHAP or CTOC frame into a JSON record, the
 * rules for element IDs, the graph that tables and chapters form, and the report that joins these
 * for a whole tag. Most tests are tables of inputs with one expected string, either compact JSON
 * or an error message. The exact text matters twice over: it fixes the order of the JSON members,
 * and for input that breaks several rules it fixes which check comes first.
 */
#include "kelu/id3/chapters.hpp"

#include "kelu/base64.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "tag_builder.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

// The encoding byte is 3 whatever version is passed, and the version only changes the frame
// header. Version 3 does not accept encoding 3 for titles, so the version-3 cases below spell out
// their title frames.
std::string title(std::string_view text, int version = 4) {
    return frame("TIT2", "\x03" + std::string(text), version);
}

// Folds success and failure into one string, so that a table row needs a single expected value.
// The prefix keeps an error apart from a record.
std::string outcome(const Result<ChapterRecord>& record) {
    return record ? write_compact_json(*record) : "error: " + record.error().message;
}

TEST(ChapterFrame, ReadsRecordsOrTheFirstFailure) {
    const std::string txxx = frame("TXXX", "\x03k\0v"s);
    // The start offset FFFFFFFF means unused and reads as null, while FFFFFFFE is still a real
    // offset and reads as 4294967294. The title is taken out of the subframes; what remains,
    // including the two padding bytes, is kept as base64 so that it can be written back.
    const std::string full_chapter =
        R"({"sourceIndex":5,"readOnly":false,"elementId":"ch1","kind":"chapter","startTime":0,"endTime":1000,"startOffset":null,"endOffset":4294967294,"title":"Intro","titlePresent":true,"extraFrames":")" +
        base64_encode(txxx + "\0\0"s) + "\"}";
    struct Case {
        std::string id;
        std::string body;
        std::string expected;
        int version = 4;
        std::uint16_t flags = 0;
    };
    // A chapter without title or offsets.
    const auto bare = [](std::string_view id_json, std::string_view timing,
                         std::string_view extra = "") {
        return R"({"sourceIndex":5,"readOnly":false,"elementId":)" + std::string(id_json) +
               R"(,"kind":"chapter",)" + std::string(timing) +
               R"(,"startOffset":null,"endOffset":null,"title":"","titlePresent":false,"extraFrames":")" +
               std::string(extra) + "\"}";
    };
    // 256 subframes are the most that pass. Followed by zero padding they still parse, but one
    // more PRIV frame exceeds the limit.
    std::string many_subframes;
    for (int i = 0; i < 256; ++i) many_subframes += frame("PRIV", "x");
    const std::string id_bytes_error = "error: Chapter IDs need 1–255 non-NUL bytes";
    const std::string title_error =
        "error: Multiple/flagged chapter titles require explicit resolution";
    const std::string subframe_error = "error: Truncated/over-limit chapter subframes";
    const std::string extent_error = "error: Invalid chapter subframe extent";
    // A chapter may end where it starts, but not before. The body of chap("c", 0, 0) is 18 bytes:
    // two for the ID and its NUL, then four 32-bit values, so cutting it to 17 truncates the last
    // offset. A table may use only flag bits 1 and 2 and needs at least one child. In a subframe,
    // a size byte of 80 is not syncsafe and a size of zero is refused. Padding must be all zero
    // bytes.
    const std::vector<Case> cases = {
        {"CHAP", chap("ch1", 0, 1000, title("Intro") + txxx + "\0\0"s, 0xFFFFFFFF, 0xFFFFFFFE),
         full_chapter},
        {"CHAP", chap("c", 7, 7), bare("\"c\"", R"("startTime":7,"endTime":7)")},
        {"CHAP", chap(std::string(255, 'x'), 0, 0),
         bare("\"" + std::string(255, 'x') + "\"", R"("startTime":0,"endTime":0)")},
        {"CHAP", chap("\xE9t\xE9", 0, 0),
         bare("\"\u00E9t\u00E9\"", R"("startTime":0,"endTime":0)")},
        {"CHAP", chap("c", 7, 6), "error: Chapter end precedes its start"},
        {"CHAP", chap("c", 0, 0).substr(0, 17), "error: Truncated chapter timing/offsets"},
        {"CHAP", chap("c", 0, 0), "error: Flagged chapter frames remain protected", 4, 0x0001},
        {"CHAP", "no terminator", "error: Unterminated chapter ID"},
        {"CHAP", chap("", 0, 0), id_bytes_error},
        {"CHAP", chap(std::string(256, 'x'), 0, 0), id_bytes_error},
        {"CTOC", ctoc("toc", 3, {"a", "b"}, title("Contents")),
         R"({"sourceIndex":5,"readOnly":false,"elementId":"toc","kind":"toc","topLevel":true,"ordered":true,"children":["a","b"],"title":"Contents","titlePresent":true,"extraFrames":""})"},
        {"CTOC", ctoc("t", 0, {"a"}),
         R"({"sourceIndex":5,"readOnly":false,"elementId":"t","kind":"toc","topLevel":false,"ordered":false,"children":["a"],"title":"","titlePresent":false,"extraFrames":""})"},
        {"CTOC", ctoc("t", 4, {"a"}), "error: Invalid TOC flags or child count"},
        {"CTOC", ctoc("t", 2, {}), "error: Invalid TOC flags or child count"},
        {"CTOC", "t\0\x02"s, "error: Invalid TOC flags or child count"},
        {"CTOC",
         "t\0\x02\x02"
         "a\0b"s,
         "error: Unterminated chapter ID"},
        {"CTOC", ctoc("t", 2, {"a", ""}), id_bytes_error},
        // The subframe area.
        {"CHAP", chap("c", 0, 0, frame("TIT2", "\x03")),
         R"({"sourceIndex":5,"readOnly":false,"elementId":"c","kind":"chapter","startTime":0,"endTime":0,"startOffset":null,"endOffset":null,"title":"","titlePresent":true,"extraFrames":""})"},
        {"CHAP", chap("c", 0, 0, title("a") + title("b")), title_error},
        {"CHAP",
         chap("c", 0, 0,
              frame("TIT2",
                    "\x03"
                    "a",
                    4, 0x0100)),
         title_error},
        {"CHAP", chap("c", 0, 0, frame("CHAP", "x")),
         "error: Nested chapter frames require explicit structural review"},
        {"CHAP", chap("c", 0, 0, frame("CTOC", "x")),
         "error: Nested chapter frames require explicit structural review"},
        {"CHAP", chap("c", 0, 0, frame("TIT2", "\x02\0a", 3)),
         "error: Invalid chapter title encoding", 3},
        {"CHAP",
         chap("c", 0, 0,
              frame("TIT2",
                    "\x04"
                    "a")),
         "error: Invalid chapter title encoding"},
        {"CHAP",
         chap("c", 0, 0,
              frame("TIT2",
                    "\x01"
                    "a\0"s)),
         "error: UTF-16 ID3 text requires a BOM"},
        {"CHAP", chap("c", 0, 0, frame("TIT2", "\x03" + std::string(65537, 'a'))),
         "error: Chapter title exceeds text bounds"},
        {"CHAP",
         chap("c", 0, 0,
              frame("TIT2",
                    "\x03"
                    "a\0b"s)),
         "error: Chapter title exceeds text bounds"},
        {"CHAP", chap("c", 0, 0, "TIT2\0\0\0\x80\0\0\x03"s), "error: Invalid ID3 syncsafe size"},
        {"CHAP", chap("c", 0, 0, "TIT2\0\0\0\0\0\0"s), extent_error},
        {"CHAP", chap("c", 0, 0, "TIT2\0\0\0\x02\0\0\x03"s), extent_error},
        // A plain 32-bit size near 2^32 must not wrap past the check.
        {"CHAP", chap("c", 0, 0, "PRIV\xFF\xFF\xFF\xFF\0\0x"s), extent_error, 3},
        {"CHAP", chap("c", 0, 0, "PRIV\xFF\xFF\xFF\xF7\0\0x"s), extent_error, 3},
        {"CHAP", chap("c", 0, 0, "Ti T\0\0\0\x01\0\0x"s), "error: Invalid chapter subframe ID"},
        {"CHAP", chap("c", 0, 0, "\0\0\0x"s), subframe_error},
        {"CHAP", chap("c", 0, 0, title("a") + "\0\0\x01"s), subframe_error},
        {"CHAP", chap("c", 0, 0, many_subframes + "\0\0\0"s),
         bare("\"c\"", R"("startTime":0,"endTime":0)", base64_encode(many_subframes + "\0\0\0"s))},
        {"CHAP", chap("c", 0, 0, many_subframes + frame("PRIV", "x")), subframe_error},
    };
    for (const Case& c : cases) {
        // The flags go into both the raw header and the two flag fields of the frame, so the two
        // views agree. The size form follows the version of the row.
        const Id3Frame f =
            make_id3_frame(c.id, c.body, c.flags, static_cast<std::uint8_t>(c.version));
        // The 5 is handed through as the frame's place in its tag and comes back as sourceIndex in
        // each expected record. A failure prints no more than 60 bytes of the body, since some
        // bodies run to thousands.
        EXPECT_EQ(outcome(parse_chapter_frame(f, 5, static_cast<std::uint8_t>(c.version))),
                  c.expected)
            << testing::PrintToString(c.body.substr(0, 60));
    }
    // Version 4 reads titles in every encoding, version 3 only in 0 and 1.
    const auto utf8_title = parse_chapter_subframes(frame("TIT2", "\x03\xC3\xA9\0\0"s), 4);
    ASSERT_TRUE(utf8_title);
    EXPECT_EQ(utf8_title->title, "\u00E9");
    // Encoding 2 is big-endian UTF-16 without a byte order mark, so 00 61 is "a". The same bytes
    // are refused in a version-3 title.
    const auto be_title = parse_chapter_subframes(frame("TIT2", "\x02\0a"s), 4);
    ASSERT_TRUE(be_title);
    EXPECT_EQ(be_title->title, "a");
    // The mark FF FE selects little-endian, so 61 00 is "a" and the last NUL belongs to that
    // letter. The literal is split because a is a hex digit and would extend the escape before it.
    const auto v3_title = parse_chapter_subframes(frame("TIT2",
                                                        "\x01\xFF\xFE"
                                                        "a\0"s,
                                                        3),
                                                  3);
    ASSERT_TRUE(v3_title);
    EXPECT_EQ(v3_title->title, "a");
}

TEST(ChapterIds, FollowTheElementIdRule) {
    // The argument is UTF-8 and the result holds the Latin-1 bytes stored in the frame: each
    // accented letter shrinks from two bytes to one.
    EXPECT_EQ(check_chapter_id("\u00E9t\u00E9").value(), "\xE9t\xE9");
    EXPECT_EQ(check_chapter_id("\u0100").error().message, "Chapter IDs must use Latin-1 bytes");
    // The Latin-1 test comes first.
    EXPECT_EQ(check_chapter_id("").error().message, "Chapter IDs need 1–255 non-NUL bytes");
    // This ID is too long, contains NULs and has a character outside Latin-1. The message shows
    // which rule is tested first.
    EXPECT_EQ(check_chapter_id(std::string(256, '\0') + "\u0100").error().message,
              "Chapter IDs must use Latin-1 bytes");
    EXPECT_EQ(check_chapter_id("a\0"s).error().message, "Chapter IDs need 1–255 non-NUL bytes");
    // The cursor is moved past the ID and its NUL, so that the next field can be read straight
    // from it.
    std::string_view cursor = "ab\0rest"sv;
    EXPECT_EQ(read_terminated_chapter_id(cursor).value(), "ab");
    EXPECT_EQ(cursor, "rest");
}

TEST(ChapterGraph, ReportsTheFirstBrokenRule) {
    const auto chapter = [](std::string_view id) {
        return R"({"elementId":")" + std::string(id) + R"(","kind":"chapter"})";
    };
    const auto toc = [](std::string_view id, std::string_view children, bool top = false) {
        return R"({"elementId":")" + std::string(id) + R"(","kind":"toc","topLevel":)" +
               (top ? "true" : "false") + R"(,"children":)" + std::string(children) + "}";
    };
    // All 256 children are distinct and each has its chapter in many_chapters, so the number of
    // children is the only rule this table breaks.
    std::string many_children = "[";
    std::string many_chapters;
    for (int i = 0; i < 256; ++i) {
        many_children += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
        many_chapters += "," + chapter("c" + std::to_string(i));
    }
    many_children += "]";
    struct Case {
        std::string records;
        std::string expected;
    };
    // An empty expected string means the graph is sound. Chapters may be shared between tables or
    // listed in none, but a table may not name the same child twice. A top-level table that lists
    // itself is reported as a top-level table used as a child, while a plain table that does so is
    // a cycle. The NUL in an ID is written as a JSON escape, because JSON text does not allow the
    // raw byte inside a string.
    const std::vector<Case> cases = {
        {"[]", ""},
        // A chapter in two tables, a nested table in two tables, unlisted
        // chapters, no top-level table: all sound.
        {"[" + toc("a", R"(["n","c1"])") + "," + toc("b", R"(["n","c1"])") + "," +
             toc("n", R"(["c2"])") + "," + chapter("c1") + "," + chapter("c2") + "," +
             chapter("c3") + "]",
         ""},
        {R"([{"sourceIndex":0,"kind":"chapter","readOnly":true,"reason":"x"}])",
         "Opaque chapter identities prevent graph editing"},
        {R"([{"elementId":7,"kind":"chapter"}])",
         "Opaque chapter identities prevent graph editing"},
        {R"(["ch1"])", "Opaque chapter identities prevent graph editing"},
        {"[" + chapter("\u0100") + "]", "Chapter IDs must use Latin-1 bytes"},
        {"[" + chapter("") + "]", "Chapter IDs need 1–255 non-NUL bytes"},
        {"[" + chapter(std::string(256, 'x')) + "]", "Chapter IDs need 1–255 non-NUL bytes"},
        {"[" + chapter("a\\u0000") + "]", "Chapter IDs need 1–255 non-NUL bytes"},
        {"[" + chapter("a") + "," + toc("a", R"(["a"])") + "]",
         "Chapter and TOC IDs must be unique"},
        // Identities are checked for all records before any children.
        {"[" + toc("t", "[]") + "," + chapter("a") + "," + chapter("a") + "]",
         "Chapter and TOC IDs must be unique"},
        {"[" + toc("t", R"(["c"])", true) + "," + toc("u", R"(["c"])", true) + "," + chapter("c") +
             "]",
         "Only one top-level TOC is allowed"},
        {"[" + toc("t", "{}") + "]", "TOC children must be an array"},
        {R"([{"elementId":"t","kind":"toc"}])", "TOC children must be an array"},
        {"[" + toc("t", "[]") + "]", "Each TOC needs 1–255 children"},
        {"[" + toc("t", many_children) + many_chapters + "]", "Each TOC needs 1–255 children"},
        {"[" + toc("t", R"(["c",1])") + "," + chapter("c") + "]", "TOC children must be IDs"},
        {"[" + toc("t", R"(["c","c"])") + "," + chapter("c") + "]",
         "Repeated child or top-level TOC used as a child"},
        {"[" + toc("top", R"(["u"])", true) + "," + toc("u", R"(["top"])") + "]",
         "Repeated child or top-level TOC used as a child"},
        {"[" + toc("top", R"(["top"])", true) + "]",
         "Repeated child or top-level TOC used as a child"},
        {"[" + toc("t", R"(["gone"])") + "]", "TOC references a missing chapter/TOC"},
        {"[" + toc("t", R"(["t"])") + "]", "TOC graph contains a cycle"},
        {"[" + toc("a", R"(["b"])") + "," + toc("b", R"(["a"])") + "]",
         "TOC graph contains a cycle"},
        {"[" + toc("top", R"(["a"])", true) + "," + toc("a", R"(["c","b"])") + "," + chapter("c") +
             "," + toc("b", R"(["d"])") + "," + toc("d", R"(["a"])") + "]",
         "TOC graph contains a cycle"},
        // A "toc" kind is what makes a table; a chapter's children are not read.
        {"[" + chapter("c") + R"(,{"elementId":"x","kind":"chapter","children":["x"]}])", ""},
    };
    for (const Case& c : cases) {
        const JsonValue records = json(c.records);
        // The checker takes the array inside the JSON value by reference, so records must stay
        // alive during the call.
        const auto checked = validate_chapter_graph(records.get_ref<const JsonValue::array_t&>());
        EXPECT_EQ(checked ? "" : checked.error().message, c.expected) << c.records.substr(0, 200);
    }
}

TEST(ChapterGraph, WalksDeepChainsWithoutRecursion) {
    JsonValue records = JsonValue::array();
    // A recursive walk would need a nested call for each of these levels and could exhaust the
    // stack.
    constexpr int nesting_depth = 200000;
    for (int i = 0; i < nesting_depth; ++i) {
        JsonValue table = JsonValue::object();
        table["elementId"] = "t" + std::to_string(i);
        table["kind"] = "toc";
        // Table t0 lists t1, t1 lists t2, and so on. The last one has no successor and lists
        // itself for now, which would be a cycle; its children are replaced after the loop.
        table["children"] =
            JsonValue::array({"t" + std::to_string(i + 1 < nesting_depth ? i + 1 : i)});
        records.push_back(std::move(table));
    }
    // This has to run before "end" is added, while the last table is still the last record.
    records.back()["children"] = JsonValue::array({"end"});
    JsonValue end = JsonValue::object();
    end["elementId"] = "end";
    end["kind"] = "chapter";
    records.push_back(end);
    EXPECT_TRUE(validate_chapter_graph(records.get_ref<const JsonValue::array_t&>()));
    // The chapter is now the last record, so the table is reached by its index. Pointing it back
    // to t0 closes a loop through all 200000 tables, which the walk must find without following it
    // forever.
    records[nesting_depth - 1]["children"] = JsonValue::array({"t0"});
    EXPECT_EQ(validate_chapter_graph(records.get_ref<const JsonValue::array_t&>()).error().message,
              "TOC graph contains a cycle");
}

TEST(ChapterReport, RecordsLimitAndReason) {
    EXPECT_EQ(write_compact_json(chapter_records_report(Id3v2Tag{})),
              R"({"records":[],"writable":true,"limited":false,"recordCount":0,"reason":""})");

    // The flagged chapter is frame 1 because TIT2 is counted too, and sourceIndex numbers frames
    // of the tag, not records.
    const Id3v2Tag flagged =
        tag_of(4, {frame("TIT2", "\x03T"), frame("CHAP", chap("c", 0, 1), 4, 0x4000),
                   frame("CTOC", ctoc("t", 2, {"c"}))});
    // The read-only record has no elementId, so it is not known which ID it holds and the graph
    // cannot be checked. That makes the whole report not writable, although the table itself
    // parses. The record's own reason tells why the frame was refused, the outer one why editing
    // is off.
    EXPECT_EQ(
        write_compact_json(chapter_records_report(flagged)),
        R"({"records":[{"sourceIndex":1,"kind":"chapter","readOnly":true,"reason":"Flagged chapter frames remain protected"},)"
        R"({"sourceIndex":2,"readOnly":false,"elementId":"t","kind":"toc","topLevel":true,"ordered":false,"children":["c"],"title":"","titlePresent":false,"extraFrames":""}],)"
        R"("writable":false,"limited":false,"recordCount":2,"reason":"Opaque chapter identities prevent graph editing"})");

    std::vector<std::string> frames;
    // With the broken frame below this makes 514 chapter frames, two more than the report lists.
    for (int i = 0; i < 513; ++i)
        frames.push_back(frame("CHAP", chap("c" + std::to_string(i), 0, 0)));
    frames.push_back(frame("CHAP", "broken beyond the limit"));
    const JsonValue report = chapter_records_report(tag_of(4, frames));
    // The list stops at 512 records, but recordCount still gives all 514. The broken last frame
    // lies past the limit and leaves no error: limited is what tells a caller why writable is
    // false, as the reason stays empty.
    EXPECT_EQ(report["records"].size(), 512u);
    JsonValue members = report;
    members.erase("records");
    EXPECT_EQ(write_compact_json(members),
              R"({"writable":false,"limited":true,"recordCount":514,"reason":""})");
}

}  // namespace
}  // namespace kelu::id3
