// The MP4 report of an item list: fields, writability, custom items, raw
// atoms, artwork and the read-only layouts, over boxes built by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_adapters.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "mp4_test_boxes.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using namespace test_boxes;

// Reads through a stream opened without writing and passes no edits. An error becomes a JSON
// string, which the tests compare directly or print when they expected an object.
JsonValue report_of(const std::string& bytes) {
    kelu::test::MemoryStream host{.data = bytes};
    auto report = run_mp4_ilst_adapter(host.stream(false), std::nullopt);
    if (!report) return report.error().message;
    return *report;
}

// Matches whole strings only, so a warning has to be given in full, with its field name.
bool lists(const JsonValue& array, std::string_view text) {
    return std::ranges::find(array, JsonValue(std::string(text))) != array.end();
}

// The bytes are 00 00 00 03 00 0C 00 00: the number 3 at offset 2 and the total 12 at offset 4,
// between zero bytes.
const std::string trkn_3_of_12 = box("trkn", data(0, be(0, 2) + be(3, 2) + be(12, 2) + be(0, 2)));

TEST(Mp4Report, FieldsValueListsAndTheMemberOrder) {
    // The disc atom has six bytes, without the two closing zero bytes that the track atom has. The
    // genre number counts from one, so 18 is entry 17 of the ID3 genre list, "Rock".
    const JsonValue report = report_of(m4a(
        box("\xA9nam", text("Tone") + text("Second")) + trkn_3_of_12 +
        box("disk", data(0, be(0, 2) + be(1, 2) + be(2, 2))) + box("tmpo", data(21, be(120, 2))) +
        box("gnre", data(0, be(18, 2))) + itunes("CONDUCTOR", text("Maestro"))));
    ASSERT_TRUE(report.is_object()) << report.dump();
    // The members are collected in iteration order, so the comparison fixes their order as well as
    // their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "ok", "format", "tagType", "fields", "multiple", "writableFields",
                        "multiWritableFields", "customNameStyle", "customNameHint",
                        "reservedCustomNames", "custom", "customWritable", "customMultiple",
                        "artwork", "artworkWritable", "raw", "warnings"}));
    const JsonValue& fields = report["fields"];
    EXPECT_EQ(fields["title"], "Tone");
    EXPECT_EQ(fields["track"], "3/12");
    EXPECT_EQ(fields["disc"], "1/2");
    EXPECT_EQ(fields["bpm"], "120");
    EXPECT_EQ(fields["genre"], "Rock");
    EXPECT_EQ(fields["conductor"], "Maestro");
    // A field shows the first of several values and this list keeps them all. For the track the
    // list holds the number alone, while the field adds the total.
    EXPECT_EQ(report["multiple"]["title"], JsonValue({"Tone", "Second"}));
    EXPECT_EQ(report["multiple"]["track"], JsonValue({"3"}));
    EXPECT_EQ(report["warnings"],
              JsonValue({"title: multiple values; use Values to retain every entry"}));
    // Comparing the serialized text also fixes the order of the members. The entry is read only
    // because its value is no text, although the track field itself can be edited.
    EXPECT_EQ(
        write_compact_json(report["raw"][1]),
        R"({"key":"trkn","values":[],"value":"[non-text]","dataTypes":["Reserved"],"nativeValueCount":1,)"
        R"("readOnly":true})");
    EXPECT_EQ(report["raw"][0]["key"], "\xC2\xA9nam");
    // The first two entries are one name in its full and its plain form, so a custom edit can be
    // checked against either spelling.
    EXPECT_EQ(report["reservedCustomNames"].size(), 80u);
    EXPECT_EQ(report["reservedCustomNames"][0], "----:com.apple.iTunes:DISCSUBTITLE");
    EXPECT_EQ(report["reservedCustomNames"][1], "DISCSUBTITLE");
    EXPECT_EQ(report["reservedCustomNames"][79], "SCRIPT");
}

TEST(Mp4Report, WithoutAnIlstEveryFieldButThePublisherIsWritable) {
    // The movie box holds only a header, so there is no item list at all. All 22 fields are still
    // reported, as empty strings, and 21 of them can be written.
    const JsonValue report = report_of(box("ftyp", "M4A ") + box("moov", box("mvhd", "x")));
    EXPECT_EQ(report["fields"].size(), 22u);
    EXPECT_EQ(report["fields"]["title"], "");
    EXPECT_EQ(report["writableFields"].size(), 21u);
    EXPECT_FALSE(lists(report["writableFields"], "publisher"));
    EXPECT_FALSE(lists(report["multiWritableFields"], "publisher"));
    EXPECT_EQ(report["multiWritableFields"].size(), 11u);
    EXPECT_TRUE(report["raw"].empty() && report["custom"].empty() && report["artwork"].empty());
    // The member is left out when it does not apply, so a reader has to test for its presence.
    EXPECT_FALSE(report.contains("sourceReadOnly"));
}

// Each row stores one atom and checks that its field is either writable or named in a warning,
// never both or neither.
TEST(Mp4Report, NativeDataAnEditCouldNotKeepMakesItsFieldReadOnly) {
    struct Row {
        std::string name;
        std::string item;
        std::string field;
        bool writable;
    };
    // Six bytes are enough for a disc but not for a track. A title is closed to edits when a value
    // is empty, is not marked as text or exceeds the permitted number.
    const std::vector<Row> rows = {
        {"tmpo holding text", box("tmpo", text("120")), "bpm", false},
        {"tmpo of one integer", box("tmpo", data(21, be(120, 2))), "bpm", true},
        {"trkn of 6 bytes", box("trkn", data(0, be(3, 6))), "track", false},
        {"trkn of 8 bytes", trkn_3_of_12, "track", true},
        {"disk of 6 bytes", box("disk", data(0, be(1, 6))), "disc", true},
        {"an empty title", box("\xA9nam", text("")), "title", false},
        {"65 titles",
         [] {
             // The lambda is called on the spot and puts 65 data boxes into one atom, so the limit
             // is met by values and not by atoms.
             std::string values;
             for (int i = 0; i < 65; ++i) values += text("t");
             return box("\xA9nam", values);
         }(),
         "title", false},
        {"a title of bytes", box("\xA9nam", data(0, "T")), "title", false},
    };
    for (const Row& row : rows) {
        const JsonValue report = report_of(m4a(row.item));
        EXPECT_EQ(lists(report["writableFields"], row.field), row.writable) << row.name;
        EXPECT_EQ(lists(report["warnings"],
                        row.field + ": unsupported/over-limit native data; read only"),
                  !row.writable)
            << row.name;
    }
}

TEST(Mp4Report, FreeformItemsWithoutAnItemKeyAreCustom) {
    // The ISRC item belongs to a field and is missing from the custom list, which leaves four of
    // the five items there; the raw list has all five.
    const JsonValue report =
        report_of(m4a(itunes("KARAOKE_PROVIDER", text("SC")) + itunes("ISRC", text("X")) +
                      itunes("a:b", text("1")) + freeform("org.example", "Mood", text("calm")) +
                      itunes("Empty", text(""))));
    const JsonValue& custom = report["custom"];
    ASSERT_EQ(custom.size(), 4u) << custom.dump();
    EXPECT_EQ(
        write_compact_json(custom[0]),
        R"({"key":"KARAOKE_PROVIDER","nativeKey":"----:com.apple.iTunes:KARAOKE_PROVIDER","value":"SC",)"
        R"("values":["SC"],"readOnly":false})");
    // A plain key would be ambiguous with a colon in the name, and an edit would refuse it. The
    // full key is reported so that it can be sent back.
    EXPECT_EQ(custom[1]["key"], "----:com.apple.iTunes:a:b");
    EXPECT_EQ(custom[1]["readOnly"], false);
    EXPECT_EQ(custom[2]["key"], "----:org.example:Mood");
    EXPECT_EQ(custom[2]["readOnly"], false);
    // The item with an empty text is listed but cannot be edited, and its raw entry agrees.
    EXPECT_EQ(custom[3]["readOnly"], true);
    EXPECT_EQ(report["fields"]["isrc"], "X");
    EXPECT_EQ(report["raw"].size(), 5u);
    EXPECT_EQ(report["raw"][4]["readOnly"], true);
}

TEST(Mp4Report, FreeformNamesThatAreNotUtf8ShowReplacementCharacters) {
    // The byte 0xFF cannot occur in UTF-8. It is shown as U+FFFD, the bytes EF BF BD, and the
    // report still succeeds.
    const JsonValue report = report_of(m4a(itunes("K\xFF", text("v"))));
    ASSERT_TRUE(report.is_object()) << report.dump();
    EXPECT_EQ(report["custom"][0]["key"], "K\xEF\xBF\xBD");
}

TEST(Mp4Report, TheFirst512AtomsAreListed) {
    std::string items;
    // The names run from K0 to K512, one more than is listed. The last entry must be K511, so it
    // is the end of the list that is cut off and not its start.
    for (int i = 0; i < 513; ++i) items += itunes("K" + std::to_string(i), text("v"));
    const JsonValue report = report_of(m4a(items));
    EXPECT_EQ(report["raw"].size(), 512u);
    EXPECT_EQ(report["custom"].size(), 512u);
    EXPECT_EQ(report["custom"][511]["key"], "K511");
}

TEST(Mp4Report, CoverPicturesUpTo64) {
    std::string covers;
    // Four bytes are a PNG signature without a picture. The entry takes its MIME type from data
    // type 14 and is read only.
    for (int i = 0; i < 64; ++i) covers += data(14, "\x89PNG");
    const JsonValue report = report_of(m4a(box("covr", covers)));
    ASSERT_EQ(report["artwork"].size(), 64u) << report.dump();
    EXPECT_EQ(
        write_compact_json(report["artwork"][63]),
        R"({"mime":"image/png","type":0,"description":"","data":"iVBORw==","sourceIndex":63,"readOnly":true})");
    // The 65th picture makes the whole report fail, unlike surplus atoms, which are only left out
    // of the lists.
    EXPECT_EQ(report_of(m4a(box("covr", covers + data(13, "\xFF\xD8")))),
              "Embedded artwork exceeds 64 pictures");
}

TEST(Mp4Report, ALayoutAnEditorCouldNotKeepIsReadOnly) {
    // The last argument sets a value in the data box that is normally zero. One such box closes
    // the whole file to edits: fields, custom items and artwork alike.
    const JsonValue report = report_of(m4a(box("\xA9nam", data(1, "T", 0, 1))));
    // The value and the key of the last member are checked separately, so the flag has to stand at
    // the very end of the report.
    EXPECT_EQ(report.back(), true);
    EXPECT_EQ(std::prev(report.end()).key(), "sourceReadOnly");
    EXPECT_TRUE(report["writableFields"].empty() && report["multiWritableFields"].empty());
    EXPECT_EQ(report["customWritable"], false);
    EXPECT_EQ(report["artworkWritable"], false);
    EXPECT_EQ(report["warnings"].back(),
              "Localized/flagged or unmodeled MP4 child data is read only. Unchanged copies keep "
              "exact bytes; editing "
              "is unavailable until its preserving adapter exists.");
}

TEST(Mp4Report, EditsThatAreNoObjectAreRefusedAfterTheWalk) {
    kelu::test::MemoryStream host{.data = m4a("")};
    auto not_object = run_mp4_ilst_adapter(host.stream(true), JsonValue::array());
    EXPECT_EQ(not_object.error().message, "Edits must be an object");
    EXPECT_EQ(host.count(media_io::CallerStreamOp::Write), 0u);
    // The second box claims four bytes, less than its own eight-byte header. The edits are just as
    // wrong as above, but the walk comes first and its error is the one reported.
    kelu::test::MemoryStream broken{.data = box("ftyp", "M4A ") + be(4, 4) + "free"};
    EXPECT_EQ(run_mp4_ilst_adapter(broken.stream(true), JsonValue::array()).error().message,
              "MP4 box extends outside its parent");
}

}  // namespace
}  // namespace kelu::media
