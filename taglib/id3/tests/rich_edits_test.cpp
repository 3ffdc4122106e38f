/*
 * Checks what an edit request does to a tag: which source frames stay, which go, and which new
 * ones follow them, down to the stored bytes. Each test builds a source tag from handwritten
 * frames and passes it to expect_edit with a JSON request and the indexes of the frames that
 * should disappear. The result gives the edited tag, from which new_frames takes the appended
 * frames, and the bytes, for checks of size and padding. Tests that send a report back take it
 * from rich_tag_report on the same source tag, so that its sourceIndex values fit.
 */
#include "kelu/id3/rich_edits.hpp"

#include "edit_check.hpp"
#include "kelu/base64.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

// The tag bytes with `padding` zero bytes after the frames.
std::string padded_tag(int version, const std::vector<std::string>& frames, std::size_t padding) {
    return tag_bytes(version, frames, std::string(padding, '\0'));
}

// A parse error is recorded as a failure and an empty tag is returned, so the test runs on without
// reading a missing value. The error message is evaluated only when the check fails.
Id3v2Tag parsed(std::string_view bytes) {
    auto tag = parse_id3v2_tag(bytes);
    EXPECT_TRUE(tag) << tag.error().message;
    return tag ? std::move(*tag) : Id3v2Tag{};
}

// Each character becomes itself and a zero byte, which is right for ASCII alone: "hi" gives 68 00
// 69 00. No byte order mark is added, so callers put FF FE in front where the frame needs one.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The frames an edit appends after the kept ones, as stored.
std::vector<std::string> new_frames(const Edited& edited, std::size_t kept) {
    std::vector<std::string> out;
    // Kept frames come first in the edited tag, so everything from index kept onward is new. With
    // two source frames and one dropped, the list starts at index 1.
    for (std::size_t i = kept; i < edited.tag.frames.size(); ++i) {
        out.push_back(edited.tag.frames[i].raw);
    }
    return out;
}

TEST(RichEdits, FieldValueAndCustomChangesWriteTheirFrames) {
    // One row of the table. An edit that changes a frame shows up twice: the old index in dropped
    // and the new bytes in added.
    struct Case {
        const char* name;
        int version;
        std::vector<std::string> frames;
        std::string edits;
        // Indexes count the source frames from 0, before anything is removed.
        std::set<std::size_t> dropped;
        // The order matters as well as the content, since the lists are compared element by
        // element.
        std::vector<std::string> added;  // stored frames after the kept ones
    };
    const std::string song = frame("TIT2", "\x03Song");
    const std::string album = frame("TALB", "\x03X");
    // Some literals are split after an escape because a hex escape takes every hex digit that
    // follows: "\x03A" would be the single byte 3A. An octal escape takes up to three digits, so
    // "\0123" would lose its zero byte too. The s suffix keeps the zeros that separate values. Two
    // rows show how a value list and a text for the same field combine: a list that differs from
    // the tag wins over the text, but a list equal to the stored A, B counts as no change, and
    // then the text X replaces both.
    const std::vector<Case> cases = {
        {"repeated title", 4, {song, album}, R"({"title":"Song"})", {}, {}},
        {"repeated title with a trailing space", 4, {song, album}, R"({"title":"Song "})", {}, {}},
        {"blank title clears", 4, {song, album, song}, R"({"title":"   "})", {0, 2}, {}},
        {"one artist replaces a list",
         4,
         {frame("TPE1",
                "\x03"
                "A\0C"s),
          album},
         R"({"artist":"B"})",
         {0},
         {frame("TPE1",
                "\x03"
                "B")}},
        {"value list",
         4,
         {album},
         R"({"__values":{"artist":["A","B"]}})",
         {},
         {frame("TPE1",
                "\x03"
                "A\0B"s)}},
        {"value list wins over the top-level text",
         4,
         {frame("TPE1",
                "\x03"
                "A")},
         R"({"artist":"X","__values":{"artist":["P","Q"]}})",
         {0},
         {frame("TPE1",
                "\x03"
                "P\0Q"s)}},
        {"repeated value list leaves the top-level text",
         4,
         {frame("TPE1",
                "\x03"
                "A\0B"s)},
         R"({"artist":"X","__values":{"artist":["A","B"]}})",
         {0},
         {frame("TPE1",
                "\x03"
                "X")}},
        {"year in version 3",
         3,
         {frame("TDRC",
                "\0"
                "2001"s,
                3),
          frame("TYER",
                "\0"
                "1999"s,
                3)},
         R"({"year":"2024"})",
         {0, 1},
         {frame("TYER", "\x01\xFF\xFE" + utf16le("2024"), 3)}},
        {"year in version 4",
         4,
         {frame("TYER",
                "\x03"
                "1999"),
          frame("TDRC",
                "\x03"
                "2001")},
         R"({"year":"2024"})",
         {0, 1},
         {frame("TDRC",
                "\x03"
                "2024")}},
        {"comment in version 3 keeps comments with a descriptor",
         3,
         {frame("COMM",
                "\0eng"
                "x\0note"s,
                3),
          frame("COMM", "\0eng\0old"s, 3)},
         R"({"comment":"hi"})",
         {1},
         {frame("COMM",
                "\x01"
                "eng\xFF\xFE\0\0\xFF\xFE"s +
                    utf16le("hi"),
                3)}},
        {"comment cleared",
         4,
         {frame("COMM",
                "\x03"
                "eng\0old"s),
          frame("COMM",
                "\x03"
                "eng"
                "d\0keep"s)},
         R"({"comment":""})",
         {0},
         {}},
        {"barcode in version 4",
         4,
         {frame("TXXX",
                "\x03"
                "BARCODE\0"
                "9"s),
          frame("TXXX",
                "\x03"
                "barcode\0"
                "8"s)},
         R"({"barcode":"123"})",
         {0},
         {frame("TXXX",
                "\x03"
                "BARCODE\0"
                "123"s)}},
        {"catalog in version 3",
         3,
         {},
         R"({"catalog":"C1"})",
         {},
         {frame("TXXX", "\x01\xFF\xFE" + utf16le("CATALOGNUMBER") + "\0\0\xFF\xFE"s + utf16le("C1"),
                3)}},
        {"custom text",
         4,
         {frame("TXXX",
                "\x03"
                "MOOD\0sad"s),
          frame("TXXX",
                "\x03"
                "mood\0x"s)},
         R"({"__custom":{"MOOD":["calm"]}})",
         {0},
         {frame("TXXX",
                "\x03"
                "MOOD\0calm"s)}},
        {"custom value list",
         4,
         {},
         R"({"__custom":{"MOOD":["a","b"]}})",
         {},
         {frame("TXXX",
                "\x03"
                "MOOD\0a\0b"s)}},
        {"empty custom list removes every frame of the name",
         4,
         {frame("TXXX",
                "\x03"
                "MOOD\0sad"s),
          album,
          frame("TXXX",
                "\x03"
                "MOOD\0s2"s)},
         R"({"__custom":{"MOOD":[]}})",
         {0, 2},
         {}},
        {"custom names match exactly",
         4,
         {frame("TXXX",
                "\x03"
                "MOOD\0sad"s)},
         R"({"__custom":{"mood":["x"]}})",
         {},
         {frame("TXXX",
                "\x03"
                "mood\0x"s)}},
        {"repeated custom list",
         4,
         {frame("TXXX",
                "\x03"
                "MOOD\0a\0b"s)},
         R"({"__custom":{"MOOD":["a","b"]}})",
         {},
         {}},
        {"changes in order: fields, then custom texts",
         4,
         {song},
         R"({"__custom":{"MOOD":["m"]},"artist":"A","title":"T"})",
         {0},
         {frame("TPE1",
                "\x03"
                "A"),
          frame("TIT2",
                "\x03"
                "T"),
          frame("TXXX",
                "\x03"
                "MOOD\0m"s)}},
    };
    for (const Case& c : cases) {
        // Names the row in each failure message, since all rows share the checks below.
        SCOPED_TRACE(c.name);
        const Id3v2Tag source = tag_of(c.version, c.frames);
        // This call checks the dropped frames against the source. The rows for the year list both
        // TYER and TDRC here, so no second date stays behind in the frame the version doesn't
        // write.
        const Edited edited = expect_edit(source, json(c.edits), c.dropped);
        // The number of kept frames is the source count less the dropped count. For "barcode in
        // version 4" that is 2 - 1 = 1, so the comparison starts at index 1.
        EXPECT_EQ(new_frames(edited, c.frames.size() - c.dropped.size()), c.added);
    }
}

// Without chapters the padding is not carried over, even if no frame changes.
TEST(RichEdits, UnchangedTagsKeepTheirFramesWithoutPadding) {
    // The PRIV frame has a format flag set, so comparing the whole tag also shows that flags are
    // copied along with the body.
    const std::vector<std::string> frames = {frame("TIT2", "\x03Song"),
                                             frame("PRIV", "owner\0x"s, 4, 0x0040)};
    const Id3v2Tag source = parsed(padded_tag(4, frames, 100));
    const Edited edited = expect_edit(source, json(R"({"title":"Song "})"), {});
    // The 100 padding bytes are gone, while "Song " counts as the stored "Song" and leaves TIT2 as
    // it was.
    EXPECT_EQ(edited.bytes, tag_bytes(4, frames));

    // No tag at all: a version-4 tag of only the new frames.
    const Edited fresh = expect_edit(parsed(""), json(R"({"title":"T"})"), {});
    EXPECT_EQ(fresh.bytes, tag_bytes(4, {frame("TIT2", "\x03T")}));
}

// A client may send back the whole report with one field changed, so values equal to the report
// must not count as edits, even where editing is refused.
TEST(RichEdits, RepeatedReportChangesNothingEvenWhereProtected) {
    // Protected lyrics, a protected chapter, an unreadable picture, a capped
    // user text: none of them writable, all of them sent back as shown.
    std::string many_values = "\x03MANY";
    // Makes 65 values, one more than the report shows. The right side is a std::string, so the
    // plus joins a zero byte to it and does no arithmetic.
    for (int i = 0; i < 65; ++i) many_values += '\0' + std::to_string(i);
    // The LONG text has 5000 characters, so its value is cut in the report, while MANY is cut in
    // its number of values. TPE1 holds two values, of which the artist field shows the first.
    const std::vector<std::string> frames = {
        frame("USLT", uslt("eng", "", "words"), 4, 0x0040),
        frame("USLT", uslt("eng", "", "again")),
        frame("CHAP", chap("c1", 0, 10), 4, 0x0040),
        frame("CTOC", ctoc("toc", 3, {"c1"})),
        frame("APIC", "\x03image/png"s),
        frame("TXXX", many_values),
        frame("TXXX", "\x03LONG\0"s + std::string(5000, 'a')),
        frame("TPE1",
              "\x03"
              "A\0B"s),
    };
    const std::string bytes = tag_bytes(4, frames);
    const Id3v2Tag source = parsed(bytes);
    const RichTagView view = rich_tag_report(source);
    // These three checks guard the setup: if the frames were writable, the test would pass without
    // touching the protected paths.
    ASSERT_FALSE(view["chaptersWritable"].get<bool>());
    ASSERT_TRUE(view["lyrics"][0]["readOnly"].get<bool>());
    ASSERT_TRUE(view["artwork"][0]["readOnly"].get<bool>());

    JsonValue edits = JsonValue::object();
    // The tag has no title, so this sends an empty text, which would clear a title but finds
    // nothing to remove.
    edits["title"] = view["fields"]["title"];
    edits["artist"] = view["fields"]["artist"];
    edits["__values"] = {{"artist", view["multiple"]["artist"]}};
    edits["__custom"] = {{"MANY", custom_values(view, "MANY")},
                         {"LONG", custom_values(view, "LONG")}};
    // The list sent back is one value shorter than the stored one. It must still count as
    // unchanged, or saving would lose the 65th value.
    ASSERT_EQ(edits["__custom"]["MANY"].size(), 64u);
    edits["__artwork"] = view["artwork"];
    edits["__lyrics"] = view["lyrics"];
    edits["__chapters"] = view["chapters"];
    // No index may be dropped, and the bytes must match the source exactly.
    const Edited edited = expect_edit(source, edits, {});
    EXPECT_EQ(edited.bytes, bytes);
}

TEST(RichEdits, ArtworkKeepsMovesOrReplacesPictures) {
    // The pictures differ in format and size, so a mix-up of the two would show in the bytes.
    const std::string png_bytes = png(2, 3);
    const std::string jpeg_bytes = jpeg(4, 5);
    const std::vector<std::string> frames = {
        frame("APIC",
              "\x03image/png\0\x03"
              "Front\0"s +
                  png_bytes),
        frame("TIT2", "\x03Song"),
        frame("APIC",
              "\x03image/jpeg\0\x04"
              "Back\0"s +
                  jpeg_bytes),
    };
    const Id3v2Tag source = tag_of(4, frames);
    const RichTagView view = rich_tag_report(source);

    JsonValue same = JsonValue::object();
    // The view's entries carry their sourceIndex, which ties each one to its stored frame.
    same["__artwork"] = view["artwork"];
    EXPECT_EQ(expect_edit(source, same, {}).bytes, tag_bytes(4, frames));

    // One entry copied from the view: that frame moves, bytes unchanged,
    // behind the new text frames.
    JsonValue moved = JsonValue::object();
    moved["title"] = "New";
    moved["__artwork"] = JsonValue::array({view["artwork"][1]});
    // A moved frame counts as dropped from its old place. Index 0 is the picture left out of the
    // list, 1 the replaced title, and 2 the picture that comes back at the end.
    const Edited after_move = expect_edit(source, moved, {0, 1, 2});
    EXPECT_EQ(new_frames(after_move, 0),
              (std::vector<std::string>{frame("TIT2", "\x03New"), frames[2]}));

    // An empty list removes both pictures, unlike a missing "__artwork" member, which leaves
    // pictures alone.
    const Edited none = expect_edit(source, json(R"({"__artwork":[]})"), {0, 2});
    EXPECT_EQ(frame_ids(none.tag), "TIT2");

    // A new picture in a version-3 tag.
    const Id3v2Tag v3 = tag_of(3, {frame("TIT2", "\x00Song"s, 3)});
    JsonValue added = JsonValue::object();
    // The entry has no sourceIndex, so it stands for a new picture. The u suffix makes the type
    // unsigned, the kind a JSON reader gives it.
    added["__artwork"] = JsonValue::array({{{"mime", "image/png"},
                                            {"type", 3u},
                                            {"description", "Cover"},
                                            {"data", base64_encode(png_bytes)}}});
    const Edited with_picture = expect_edit(v3, added, {});
    // In version 3 the description is UTF-16 with a byte order mark and ends in two zero bytes.
    // The MIME text before it stays single-byte and ends in one.
    EXPECT_EQ(
        new_frames(with_picture, 1),
        (std::vector<std::string>{frame(
            "APIC", "\x01image/png\0\x03\xFF\xFE"s + utf16le("Cover") + "\0\0"s + png_bytes, 3)}));
}

// Chapter frames can hold byte offsets counted from the start of the file. A tag that keeps its
// size leaves the audio in place, so such offsets stay true.
TEST(RichEdits, TagsWithChaptersKeepTheirFrameAreaSize) {
    const std::string chapter = frame("CHAP", chap("c1", 0, 1000));
    const std::string blob = frame("TXXX",
                                   "\x03"
                                   "BLOB\0"s +
                                       std::string(3000, 'b'));
    // Fills the frame area to exactly 4096 bytes, so the sizes below can be stated as 10 header
    // bytes plus 4096.
    const std::size_t padding = 4096 - chapter.size() - blob.size();
    const Id3v2Tag source = parsed(padded_tag(4, {chapter, blob}, padding));
    ASSERT_EQ(source.size, 10u + 4096u);

    const Edited edited = expect_edit(source, json(R"({"__custom":{"BLOB":[]}})"), {1});
    // The space of the removed frame, 10 + 1 + 5 + 3000 = 3016 bytes, turns into padding and the
    // total stays the same.
    ASSERT_EQ(edited.bytes.size(), 10u + 4096u);
    EXPECT_EQ(edited.bytes.substr(10, chapter.size()), chapter);
    // Everything after the chapter must be zero, so no bytes of the removed text may linger there.
    EXPECT_EQ(edited.bytes.substr(10 + chapter.size()), std::string(4096 - chapter.size(), '\0'));

    // Frames beyond the old area are written whole.
    JsonValue grown = JsonValue::object();
    // The new frame body alone needs 1 + 5 + 4000 + 1 + 100 = 4107 bytes, more than the old area.
    // Each value stays below the 4096 characters at which reports cut a value.
    grown["__custom"] = {
        {"BLOB", JsonValue::array({std::string(4000, 'c'), std::string(100, 'd')})}};
    const Edited bigger = expect_edit(source, grown, {1});
    // Only growth is checked, so the amount of padding after a grown tag is left open.
    EXPECT_GT(bigger.bytes.size(), 10u + 4096u);
}

}  // namespace
}  // namespace kelu::id3
