// The APE report built from item lists: one case per rule of the field
// table, the custom and raw lists and the pictures.
#include "ape_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ape_artwork.hpp"
#include "ape_keys.hpp"
#include "ape_test_items.hpp"
#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using ape_test::item;

// Wraps the items in a tag whose read_only flag is separate from the flag of an item, so a test
// can lock one item or the whole tag. The items are taken by value and moved into the tag. The
// format name passed here is what report["format"] must echo.
JsonValue report_of(std::vector<ApeTagItem> items, bool read_only = false) {
    return ape_tag_report({std::move(items), read_only}, "WavPack");
}

// With an empty list this gives an empty JSON array, equal to JsonValue::array(), which the rows
// without values rely on.
JsonValue texts(std::vector<std::string> values) {
    JsonValue list = JsonValue::array();
    for (auto& value : values) list.push_back(std::move(value));
    return list;
}

// Compares whole strings, letter case included, so "key" does not match a longer name that
// contains it.
bool lists(const JsonValue& report, std::string_view member, std::string_view field) {
    const JsonValue& list = report[std::string(member)];
    return std::ranges::find(list, JsonValue(std::string(field))) != list.end();
}

TEST(ApeReport, MembersStandInTheirOrder) {
    const JsonValue report = report_of({});
    std::vector<std::string> members;
    for (const auto& [name, value] : report.items()) members.push_back(name);
    // The expected names are not in alphabetical order, so this holds only while JsonValue
    // iterates its members in the order they were added.
    EXPECT_EQ(members,
              (std::vector<std::string>{
                  "customNameStyle", "reservedCustomNames", "custom", "customWritable",
                  "customMultiple", "multiWritableFields", "ok", "format", "tagType", "fields",
                  "multiple", "raw", "warnings", "artwork", "writableFields", "artworkWritable"}));
    EXPECT_EQ(report["customNameStyle"], "ape");
    EXPECT_EQ(report["format"], "WavPack");
    EXPECT_EQ(report["tagType"], "Ape");
    const JsonValue& reserved = report["reservedCustomNames"];
    // The fatal check comes first because the indexes below run up to 114, the last entry of 115.
    ASSERT_EQ(reserved.size(), 115u);
    EXPECT_EQ(reserved[0], "Album");
    EXPECT_EQ(reserved[67], "UnsyncedLyrics");
    EXPECT_EQ(reserved[68], "Title");
    EXPECT_EQ(reserved[81], "language");
    EXPECT_EQ(reserved[90], "Cover Art (Other)");
    EXPECT_EQ(reserved[111], "ID3");
    EXPECT_EQ(reserved[113], "OGGS");
    EXPECT_EQ(reserved[114], "MP+");
}

TEST(ApeReport, AnEmptyTagHasEveryFieldEmptyAndWritable) {
    const JsonValue report = report_of({});
    ASSERT_EQ(report["fields"].size(), 22u);
    for (const auto& [field, value] : report["fields"].items()) EXPECT_EQ(value, "") << field;
    ASSERT_EQ(report["multiple"].size(), 22u);
    for (const auto& [field, value] : report["multiple"].items())
        EXPECT_EQ(value, JsonValue::array()) << field;
    EXPECT_EQ(report["writableFields"].size(), 22u);
    // Array equality includes the order. These are 12 of the 22 fields; the other ten, such as
    // "key", are writable with a single value.
    EXPECT_EQ(report["multiWritableFields"],
              texts({"title", "artist", "album", "genre", "albumArtist", "composer", "conductor",
                     "lyricist", "publisher", "language", "grouping", "subtitle"}));
    EXPECT_EQ(report["warnings"], JsonValue::array());
    EXPECT_EQ(report["customWritable"], true);
    EXPECT_EQ(report["artworkWritable"], true);
}

TEST(ApeReport, FieldsFollowTheirItems) {
    struct Row {
        std::string name;
        ApeTagItem item;
        std::string field;
        std::string shown;
        // The values after splitting at NUL. An item with empty text gives one empty string, while
        // a binary item gives no values at all.
        std::vector<std::string> multiple;
        bool writable;
        // Stricter than writable: an empty value or one of 4097 bytes leaves the field writable
        // but takes it off this list.
        bool multi_writable;
    };
    // The s suffix keeps the bytes after an embedded NUL; without it "A\0B" would end at "A" and
    // test a single value. A field shows the first value, so this row expects "A" in fields and
    // both values in multiple.
    const std::vector<Row> rows = {
        {"two values", item("TITLE", "A\0B"s), "title", "A", {"A", "B"}, true, true},
        {"an empty value", item("Title", ""), "title", "", {""}, true, false},
        {"a binary item", item("Title", "x", ApeItemKind::Binary), "title", "", {}, false, false},
        {"a locator",
         item("Artist", "http://a\0http://b"s, ApeItemKind::Locator),
         "artist",
         "http://a",
         {"http://a", "http://b"},
         false,
         false},
        {"a read-only item",
         item("Album", "X", ApeItemKind::Text, true),
         "album",
         "X",
         {"X"},
         false,
         false},
        {"a lower-case key", item("initialkey", "Am"), "key", "Am", {"Am"}, true, false},
        {"language keeps its lower-case initial",
         item("Language", "en"),
         "language",
         "en",
         {"en"},
         true,
         true},
        {"a value an edit could not send back",
         item("Genre", std::string(4097, 'g')),
         "genre",
         std::string(4097, 'g'),
         {std::string(4097, 'g')},
         true,
         false},
    };
    for (const Row& row : rows) {
        // The tag holds just the row's item, so the whole warnings array can be compared without
        // entries from other rows.
        const JsonValue report = report_of({row.item});
        EXPECT_EQ(report["fields"][row.field], row.shown) << row.name;
        EXPECT_EQ(report["multiple"][row.field], texts(row.multiple)) << row.name;
        EXPECT_EQ(lists(report, "writableFields", row.field), row.writable) << row.name;
        EXPECT_EQ(lists(report, "multiWritableFields", row.field), row.multi_writable) << row.name;
        // The warning depends on the number of values and not on whether the field can be edited:
        // the locator row has two values and expects "artist: multiple values; ..." although
        // artist is not writable.
        const JsonValue warnings =
            row.multiple.size() > 1
                ? texts({row.field + ": multiple values; changing this field replaces them"})
                : JsonValue::array();
        EXPECT_EQ(report["warnings"], warnings) << row.name;
    }
}

TEST(ApeReport, AReadOnlyTagOffersNothingToEdit) {
    // Neither item is read-only itself, so the results below come from the tag's flag alone.
    // Values are still reported; just the editing is withdrawn.
    const JsonValue report = report_of({item("Title", "A"), item("Own", "x")}, true);
    EXPECT_EQ(report["writableFields"], JsonValue::array());
    EXPECT_EQ(report["multiWritableFields"], JsonValue::array());
    EXPECT_EQ(report["customWritable"], false);
    EXPECT_EQ(report["artworkWritable"], false);
    EXPECT_EQ(report["custom"][0]["readOnly"], true);
    EXPECT_EQ(report["fields"]["title"], "A");
}

TEST(ApeReport, CustomAndRawEntries) {
    // Raw keeps all seven items in order. Custom leaves out MOOD, whose key is reserved, so
    // custom[k] is the item at k + 1 while raw[k] is the item at k.
    const JsonValue report = report_of({
        item("MOOD", "calm"),
        item("KARAOKE_PROVIDER", "SC\0SF"s),
        item("Blob", "\xFF", ApeItemKind::Binary),
        item("Home", "http://h", ApeItemKind::Locator),
        item("Locked", "x", ApeItemKind::Text, true),
        item(std::string(129, 'n'), "long name"),
        item("Many", join_ape_values(std::vector<std::string>(65, "v"))),
    });
    const JsonValue& custom = report["custom"];
    ASSERT_EQ(custom.size(), 6u);
    EXPECT_EQ(write_compact_json(custom[0]),
              R"({"key":"KARAOKE_PROVIDER","value":"SC\u0000SF","values":["SC","SF"],)"
              R"("readOnly":false})");
    // A binary item is read-only here although its own flag is not set; its raw entry further down
    // reports false, because raw repeats the item's flag.
    EXPECT_EQ(write_compact_json(custom[1]),
              R"({"key":"Blob","value":"[binary/locator]","values":[],"readOnly":true})");
    // A locator gets the same placeholder as a binary item in value, but its text is still
    // readable in values.
    EXPECT_EQ(write_compact_json(custom[2]),
              R"({"key":"Home","value":"[binary/locator]","values":["http://h"],"readOnly":true})");
    EXPECT_EQ(custom[3]["readOnly"], true);  // the item is read-only
    EXPECT_EQ(custom[4]["readOnly"], true);  // no valid custom name
    // The 65 values are cut to 64, and the entry becomes read-only, so an edit cannot write the
    // shortened list back over the full one.
    EXPECT_EQ(custom[5]["values"].size(), 64u);
    EXPECT_EQ(custom[5]["readOnly"], true);  // 65 values

    const JsonValue& raw = report["raw"];
    ASSERT_EQ(raw.size(), 7u);
    EXPECT_EQ(write_compact_json(raw[0]), R"({"key":"MOOD","value":"calm","readOnly":false})");
    EXPECT_EQ(write_compact_json(raw[2]),
              R"({"key":"Blob","value":"[binary/locator]","readOnly":false})");
    EXPECT_EQ(raw[4]["readOnly"], true);
}

TEST(ApeReport, ListsAndTextsAreCut) {
    std::vector<ApeTagItem> items;
    for (int i = 0; i < 600; ++i)
        items.push_back(item("Own" + std::to_string(i), i == 0 ? std::string(2000, 'x') : "v"));
    // Fills 5000 bytes with the lead byte of a two-byte UTF-8 character; the loop then sets the
    // odd positions to its second byte, which makes 2500 characters. The length must stay even, or
    // k + 1 would run past the end.
    items[1].value = std::string(5000, '\xC3');
    for (std::size_t k = 0; k < items[1].value.size(); k += 2) items[1].value[k + 1] = '\xA9';
    const JsonValue report = report_of(items);
    EXPECT_EQ(report["custom"].size(), 512u);
    EXPECT_EQ(report["raw"].size(), 512u);
    EXPECT_EQ(report["raw"][0]["value"], std::string(1024, 'x'));
    EXPECT_EQ(report["custom"][0]["value"], std::string(1024, 'x'));
    // The cut to 1024 applies to value; the same text of 2000 bytes stays whole in values.
    EXPECT_EQ(report["custom"][0]["values"][0], std::string(2000, 'x'));
    std::string cut;
    // The limit counts characters, not bytes: 1024 characters of two bytes make 2048 bytes, and no
    // character is split.
    for (int k = 0; k < 1024; ++k) cut += "\xC3\xA9";
    EXPECT_EQ(report["custom"][1]["value"], cut);
}

TEST(ApeReport, PicturesComeFromBinaryItemsUnderPictureKeys) {
    const std::string picture = test_support::png(2, 2);
    // The five items give four pictures, since the text under the Back key is skipped. sourceIndex
    // counts pictures and not items, so the Media item, third in the tag, gets index 1.
    const JsonValue report = report_of({
        item("cover art (front)", "Front\0"s + picture, ApeItemKind::Binary),
        item("Cover Art (Back)", "text, not a picture"),
        item("Cover Art (Media)", "GIF89a, no NUL", ApeItemKind::Binary),
        item("Cover Art (Leaflet)", "\xFF\0"s + picture, ApeItemKind::Binary),
        item("Cover Art (Icon)", "Icon\0"s + picture, ApeItemKind::Binary, true),
    });
    const JsonValue& artwork = report["artwork"];
    ASSERT_EQ(artwork.size(), 4u);
    // The text before the first NUL becomes the description, and just the bytes after it are
    // encoded as data. The lower-case key still gives type 3.
    EXPECT_EQ(write_compact_json(artwork[0]),
              R"({"mime":"image/png","type":3,"description":"Front","data":")" +
                  base64_encode(picture) + R"(","sourceIndex":0,"readOnly":false})");
    // Without a NUL there is no description to split off: all bytes are returned as data, the type
    // stays empty despite the leading GIF89a, and the picture is read-only.
    EXPECT_EQ(write_compact_json(artwork[1]), R"({"mime":"","type":6,"description":"","data":")" +
                                                  base64_encode("GIF89a, no NUL") +
                                                  R"(","sourceIndex":1,"readOnly":true})");
    // A description that cannot be decoded is emptied and makes the picture read-only, yet the
    // image after the NUL is still recognised.
    EXPECT_EQ(artwork[2]["description"], "");  // not UTF-8
    EXPECT_EQ(artwork[2]["mime"], "image/png");
    EXPECT_EQ(artwork[2]["readOnly"], true);
    EXPECT_EQ(artwork[3]["readOnly"], true);  // the item is read-only
    EXPECT_EQ(artwork[3]["sourceIndex"], 3u);
    // Picture items are reserved: never custom.
    EXPECT_EQ(report["custom"], JsonValue::array());
}

TEST(ApeReport, PictureTypesAreSniffed) {
    // TIFF is recognised in both byte orders. The first four bytes of a PNG signature alone are
    // not enough, and empty data gives an empty type, not an error.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {test_support::png(1, 1), "image/png"},
        {test_support::jpeg(1, 1), "image/jpeg"},
        {"GIF89a....", "image/gif"},
        {"BM......", "image/bmp"},
        {"II*\0...."s, "image/tiff"},
        {"MM\0*...."s, "image/tiff"},
        {"\x89PNG", ""},
        {"", ""},
    };
    for (const auto& [data, mime] : rows) EXPECT_EQ(sniff_picture_mime(data), mime) << data;
}

TEST(ApeReport, InspectionBoundsOnPictures) {
    // Only binary items under picture keys count.
    ApeTagItems tag{
        {item("Cover Art (Front)", std::string(16777216, 'p'), ApeItemKind::Binary),
         item("Cover Art (Back)", "a text is no picture"), item("Other", "x", ApeItemKind::Binary)},
        false};
    EXPECT_TRUE(check_ape_artwork_bounds(tag));
    // One more byte brings the sum to 16777217, so the bound covers all pictures together. The key
    // shows that any letter case and an unknown picture name count too.
    tag.items.push_back(item("cover art (fish)", "p", ApeItemKind::Binary));
    EXPECT_EQ(check_ape_artwork_bounds(tag).error().message,
              "Artwork exceeds 16 MiB inspection bounds");
}

TEST(ApeKeys, ReservedKeysInAnyLetterCase) {
    for (std::string_view key :
         {"mood", "ALBUMARTIST", "album artists", "Album Artist", "bpm", "CATALOGNUMBER",
          "COVER ART (FISH)", "oggs", "tag", "id3", "mp+", "unsyncedlyrics"}) {
        EXPECT_TRUE(is_modelled_or_reserved_ape_key(key)) << key;
    }
    // Names must match as a whole: "ID3v1" and "Publisherx" merely begin with a reserved name, and
    // "Cover Art" lacks the part in parentheses that makes it a picture key.
    for (std::string_view key : {"KARAOKE_PROVIDER", "Cover Art", "Publisherx", "ID3v1"}) {
        EXPECT_FALSE(is_modelled_or_reserved_ape_key(key)) << key;
    }
    EXPECT_EQ(ape_item_key_for_field("albumArtist"), "Album Artist");
    // "fields" is a member of the report and not a tag field, so the lookup returns no key.
    EXPECT_EQ(ape_item_key_for_field("fields"), std::nullopt);
    EXPECT_EQ(cover_art_type("Cover Art (Publisher Logotype)"), 20);
}

}  // namespace
}  // namespace kelu::media
