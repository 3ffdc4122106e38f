// Edits of an APEv2 item list: one row per refusal, then what each kind of
// edit makes of the list.
#include "ape_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ape_artwork.hpp"
#include "ape_test_items.hpp"
#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using ape_test::item;

JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// The error of an edit, or "changed" / "unchanged".
std::string value_outcome(ApeTagItems& tag, const JsonValue& edits) {
    // A result without an error still tells whether the list was altered, so callers can skip
    // writing when nothing changed.
    const auto changed = apply_ape_edits(tag, edits);
    if (!changed) return changed.error().message;
    return *changed ? "changed" : "unchanged";
}

std::string outcome(ApeTagItems& tag, std::string_view edits) {
    return value_outcome(tag, json(edits));
}

const std::string png_data = test_support::png(2, 2);

// The description goes into the JSON unescaped, so it must hold no quotes or backslashes. The type
// is not checked here, which lets tests ask for one outside the range.
std::string picture_record(int type, std::string_view description = "") {
    return R"({"mime":"image/png","type":)" + std::to_string(type) + R"(,"description":")" +
           std::string(description) + R"(","data":")" + base64_encode(png_data) + R"("})";
}

TEST(ApeEdits, EveryRefusalHasItsText) {
    // Each item serves particular rows: a binary, a read-only and a locator item under field keys,
    // a binary one under a custom name, and a text item under a picture key. The title is plain
    // writable text, so refusals of title edits come from the value given.
    const ApeTagItems source{
        {item("Title", "A\0B"s), item("Artist", "x", ApeItemKind::Binary),
         item("Album", "y", ApeItemKind::Text, true), item("Comment", "z", ApeItemKind::Locator),
         item("Own", "o", ApeItemKind::Binary), item("Cover Art (Back)", "not a picture")},
        false};
    std::string pictures_22 = "[";
    // The types run 0 to 20 and then 0 again, so the list also repeats a type. The expected answer
    // is the one about the number of pictures, which shows that the count is checked before
    // duplicates.
    for (int i = 0; i < 22; ++i) pictures_22 += (i ? "," : "") + picture_record(i % 21);
    struct Row {
        std::string name;
        std::string edits;
        std::string error;
    };
    // Names are compared without regard to case: "Mine" and "MINE" collide, "MOOD" and "cover art
    // (front)" are reserved although written differently, and "own" finds the binary item "Own". A
    // custom name must also pass the item key rule, so one character is too short although the
    // custom-name message allows it.
    const std::vector<Row> rows = {
        {"not an object", "[1]", "Edits must be an object"},
        {"a fields wrapper", R"({"fields":{}})", "Unknown metadata field"},
        {"__values not an object", R"({"__values":[]})", "__values must be an object"},
        {"__custom null", R"({"__custom":null})", "__custom must be an object"},
        {"__values for year", R"({"__values":{"year":["2001"]}})",
         "Multiple-value editing unavailable for this field"},
        {"__values foo", R"({"__values":{"foo":["x"]}})", "Unknown multiple-value field"},
        {"__values not an array", R"({"__values":{"title":"x"}})", "Values must be an array"},
        {"a field that is no string", R"({"title":1})", "Fields must be strings"},
        {"a field with a NUL", R"({"title":"a\u0000b"})", "Invalid metadata field"},
        {"a field over 65,536 bytes", R"({"title":")" + std::string(65537, 'x') + "\"}",
         "Invalid metadata field"},
        {"a binary field item", R"({"artist":"New"})", "artist is read-only"},
        {"a read-only field item", R"({"album":"New"})", "album is read-only"},
        {"a locator field item", R"({"comment":"New"})", "comment is read-only"},
        {"129 custom members",
         [] {
             std::string edits = R"({"__custom":{)";
             // The lists are empty and would remove nothing, yet they count: 129 members are one
             // over the limit.
             for (int i = 0; i < 129; ++i)
                 edits += (i ? "," : "") + ("\"n"s + std::to_string(i) + "\":[]");
             return edits + "}}";
         }(),
         "At most 128 custom edits are supported"},
        {"a custom name with spaces around", R"({"__custom":{" x":["1"]}})",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {"custom names differing in case", R"({"__custom":{"Mine":["1"],"MINE":["2"]}})",
         "Duplicate/reserved custom name; use its dedicated field"},
        {"a reserved custom name", R"({"__custom":{"MOOD":["calm"]}})",
         "Duplicate/reserved custom name; use its dedicated field"},
        {"a picture key as custom name", R"j({"__custom":{"cover art (front)":["x"]}})j",
         "Duplicate/reserved custom name; use its dedicated field"},
        {"custom values with an empty text", R"({"__custom":{"Mine":[""]}})",
         "Each value must contain 1–4096 characters and no NUL"},
        {"a one-character custom name", R"({"__custom":{"x":["1"]}})",
         "item key has an invalid length (< 2 || > 255)"},
        {"a non-ASCII custom name", R"({"__custom":{"Café":["1"]}})",
         "item key contains invalid characters"},
        {"a custom TAG", R"({"__custom":{"Tag":["1"]}})",
         "Duplicate/reserved custom name; use its dedicated field"},
        {"a binary custom item", R"({"__custom":{"own":["1"]}})",
         "Custom item is read-only or non-text"},
        {"artwork not an array", R"({"__artwork":{}})", "Artwork must be an array"},
        {"a picture change beside a text under a picture key",
         R"({"__artwork":[)" + picture_record(3) + "]}", "APE artwork is read-only"},
    };
    for (const Row& row : rows) {
        // A fresh copy per row, so that no row depends on what an earlier edit did to the list.
        ApeTagItems tag = source;
        EXPECT_EQ(outcome(tag, row.edits), row.error) << row.name;
    }

    // Picture types run from 0 to 20, one picture each, and the type must be an integer: 3.0 is
    // refused though its value is in range.
    const std::vector<Row> picture_rows = {
        {"22 pictures", pictures_22 + "]", "APE permits one picture per type (21 types)"},
        {"two front covers", "[" + picture_record(3) + "," + picture_record(3) + "]",
         "APE permits only one picture of each type"},
        {"type 21", "[" + picture_record(21) + "]", "Invalid picture type"},
        {"no type", R"([{"mime":"image/png"}])", "Invalid picture type"},
        {"a type that is a float", R"([{"type":3.0}])", "Invalid picture type"},
        {"a bad picture", R"([{"mime":"image/gif","type":3,"description":"","data":""}])",
         "Use a PNG or JPEG up to 8 MiB, 4096 pixels per side and 16 megapixels"},
    };
    for (const Row& row : picture_rows) {
        // This tag has no item under a picture key, so the read-only refusal of the last row above
        // cannot hide the errors expected here.
        ApeTagItems tag{{item("Title", "t")}, false};
        EXPECT_EQ(outcome(tag, R"({"__artwork":)" + row.edits + "}"), row.error) << row.name;
    }
}

TEST(ApeEdits, FieldsCompareWithWhatIsStored) {
    struct Row {
        std::string name;
        std::vector<ApeTagItem> before;
        std::string edits;
        std::vector<ApeTagItem> after;
    };
    // A plain field is compared with the first stored value only: "A" against A, B changes nothing
    // and keeps B, whereas "C" replaces the whole item and drops B. Empty text or an empty list
    // deletes all items of that key, duplicates included. Binary aside, a value equal to the
    // stored one passes even on a locator or read-only item, since nothing has to be written. New
    // items follow the field table's order, not the request's, so title comes before barcode.
    const std::vector<Row> rows = {
        {"the first of two values",
         {item("Title", "A\0B"s)},
         R"({"title":"A"})",
         {item("Title", "A\0B"s)}},
        {"a new single value",
         {item("TITLE", "A\0B"s), item("Own", "o")},
         R"({"title":"C"})",
         {item("Own", "o"), item("Title", "C")}},
        {"the empty text deletes",
         {item("Title", "A\0B"s), item("title", "dup")},
         R"({"title":""})",
         {}},
        {"the empty text without an item", {}, R"({"title":""})", {}},
        {"a value list", {}, R"({"__values":{"artist":["X","Y"]}})", {item("Artist", "X\0Y"s)}},
        {"an empty list deletes", {item("Title", "A\0B"s)}, R"({"__values":{"title":[]}})", {}},
        {"__values wins over the field",
         {},
         R"({"title":"ignored","__values":{"title":["L"]}})",
         {item("Title", "L")}},
        {"an equal list",
         {item("Genre", "Pop\0Rock"s)},
         R"({"__values":{"genre":["Pop","Rock"]}})",
         {item("Genre", "Pop\0Rock"s)}},
        {"a locator showing the same value",
         {item("Comment", "c", ApeItemKind::Locator)},
         R"({"comment":"c"})",
         {item("Comment", "c", ApeItemKind::Locator)}},
        {"the table order",
         {},
         R"({"barcode":"1","title":"T","key":"Am"})",
         {item("Title", "T"), item("INITIALKEY", "Am"), item("Barcode", "1")}},
        {"an unchanged read-only item",
         {item("Album", "y", ApeItemKind::Text, true)},
         R"({"album":"y"})",
         {item("Album", "y", ApeItemKind::Text, true)}},
        {"an empty __values object",
         {item("Title", "t")},
         R"({"__values":{}})",
         {item("Title", "t")}},
    };
    for (const Row& row : rows) {
        ApeTagItems tag{row.before, false};
        // The expected answer follows from the row itself: equal lists before and after must be
        // reported as unchanged, which catches an edit that rewrites the same content.
        const std::string expected = row.before == row.after ? "unchanged" : "changed";
        EXPECT_EQ(outcome(tag, row.edits), expected) << row.name;
        EXPECT_EQ(tag.items, row.after) << row.name;
    }
}

TEST(ApeEdits, CustomItems) {
    ApeTagItems tag{{item("KARAOKE_PROVIDER", "SC"), item("Other", "o")}, false};
    // The key matches in another case and the value is equal, so the item also keeps its stored
    // spelling.
    EXPECT_EQ(outcome(tag, R"({"__custom":{"karaoke_provider":["SC"]}})"), "unchanged");
    EXPECT_EQ(
        outcome(tag, R"({"__custom":{"Mine":[],"Other":["p","q"],"karaoke_provider":["SF"]}})"),
        "changed");
    // Changed items are taken out and appended, first Other, then karaoke_provider, which now has
    // the request's spelling. The empty list for Mine finds nothing and adds nothing.
    EXPECT_EQ(tag.items,
              (std::vector<ApeTagItem>{item("Other", "p\0q"s), item("karaoke_provider", "SF")}));
    // Continues on the list left by the edit before; the empty list deletes "Other" although the
    // request spells it in capitals.
    EXPECT_EQ(outcome(tag, R"({"__custom":{"OTHER":[]}})"), "changed");
    EXPECT_EQ(tag.items, (std::vector<ApeTagItem>{item("karaoke_provider", "SF")}));
}

TEST(ApeEdits, ValuesSentBackUnchangedPassOnAReadOnlyTag) {
    // The tag as a whole is read-only, and Held is marked read-only besides, so that both kinds of
    // protection can be tested with the same items.
    const ApeTagItems source{
        {item("Title", "A"), item("Mine", "m\0n"s), item("Held", "h", ApeItemKind::Text, true),
         item("Cover Art (Front)", "\0"s + png_data, ApeItemKind::Binary)},
        true};
    // Takes the entries exactly as they are reported, so the request below sends the pictures back
    // the way a client would after reading them.
    const JsonValue artwork = [&] {
        JsonValue list = JsonValue::array();
        for (ApeArtworkRecord& record : ape_artwork_entries(source))
            list.push_back(std::move(record.entry));
        return list;
    }();
    // Names every item with its stored value and adds two empty lists for items that do not exist.
    // Nothing differs, so the read-only flag must not come into play.
    const std::string same =
        R"({"title":"A","__values":{"artist":[]},"__custom":{"Mine":["m","n"],"Held":["h"],)"
        R"("Absent":[]},"__artwork":)" +
        write_compact_json(artwork) + "}";
    ApeTagItems tag = source;
    EXPECT_EQ(outcome(tag, same), "unchanged");
    EXPECT_EQ(tag, source);
    EXPECT_EQ(outcome(tag, R"({"title":"B"})"), "title is read-only");
    EXPECT_EQ(outcome(tag, R"({"__custom":{"Mine":["x"]}})"),
              "Custom item is read-only or non-text");
    // Adding an item is refused on a read-only tag as well, not just changing one that exists.
    EXPECT_EQ(outcome(tag, R"({"__custom":{"Absent":["x"]}})"),
              "Custom item is read-only or non-text");
    EXPECT_EQ(outcome(tag, R"({"__artwork":[]})"), "APE artwork is read-only");

    ApeTagItems writable_tag{source.items, false};
    // With the tag itself writable, the item's own flag still protects Held: the equal value
    // passes and another one does not.
    EXPECT_EQ(outcome(writable_tag, R"({"__custom":{"Held":["h"]}})"), "unchanged");
    EXPECT_EQ(outcome(writable_tag, R"({"__custom":{"Held":["i"]}})"),
              "Custom item is read-only or non-text");
}

TEST(ApeEdits, PictureLists) {
    const std::string jpeg_data = test_support::jpeg(3, 3);
    // The front cover's key is in lower case on purpose: a kept picture must hold on to that
    // spelling, while a newly made one gets the standard key.
    const ApeTagItems source{
        {item("cover art (front)", "Front\0"s + png_data, ApeItemKind::Binary), item("Title", "t"),
         item("Cover Art (Back)", "Back\0"s + jpeg_data, ApeItemKind::Binary)},
        false};
    // Entries come in list order, so entries[0] is the front cover and entries[1] the back cover.
    std::vector<std::string> entries;
    for (ApeArtworkRecord& record : ape_artwork_entries(source))
        entries.push_back(write_compact_json(record.entry));

    ApeTagItems tag = source;
    EXPECT_EQ(outcome(tag, R"({"__artwork":[)" + entries[0] + "," + entries[1] + "]}"),
              "unchanged");
    EXPECT_EQ(tag, source);

    // Another order rewrites every picture, each kept byte for byte.
    EXPECT_EQ(outcome(tag, R"({"__artwork":[)" + entries[1] + "," + entries[0] + "]}"), "changed");
    // The pictures are taken out and appended in the order asked for, so the title moves to the
    // front. The front cover still has its lower-case key, as its item was carried over and not
    // rebuilt.
    EXPECT_EQ(tag.items,
              (std::vector<ApeTagItem>{source.items[1], source.items[2], source.items[0]}));

    // A new picture goes under its type's key; one left out is gone.
    tag = source;
    EXPECT_EQ(
        outcome(tag, R"({"__artwork":[)" + entries[1] + "," + picture_record(0, "Other") + "]}"),
        "changed");
    EXPECT_EQ(tag.items, (std::vector<ApeTagItem>{source.items[1], source.items[2],
                                                  item("Cover Art (Other)", "Other\0"s + png_data,
                                                       ApeItemKind::Binary)}));

    // An element that names a source but differs from it is made anew.
    tag = source;
    // Only the description is altered; the entry still refers to the stored front cover.
    JsonValue changed = json(entries[0]);
    changed["description"] = "Renamed";
    EXPECT_EQ(outcome(tag, R"({"__artwork":[)" + write_compact_json(changed) + "]}"), "changed");
    // The rebuilt picture has the standard key "Cover Art (Front)" instead of the stored
    // lower-case one. The back cover was not in the request and is gone.
    EXPECT_EQ(tag.items, (std::vector<ApeTagItem>{source.items[1],
                                                  item("Cover Art (Front)", "Renamed\0"s + png_data,
                                                       ApeItemKind::Binary)}));

    tag = source;
    // An empty artwork list removes both pictures and leaves other items alone.
    EXPECT_EQ(outcome(tag, R"({"__artwork":[]})"), "changed");
    EXPECT_EQ(tag.items, (std::vector<ApeTagItem>{source.items[1]}));
}

TEST(ApeEdits, PicturesOver16MiBAreRefused) {
    // A kept picture and a new one of exactly 16 MiB together pass; a
    // description one byte longer does not. The request is built as a value:
    // its text would take long to read.
    const std::size_t new_value_bytes = 2 + png_data.size();  // "d", NUL, picture
    ApeTagItems tag{{}, false};
    // The value is a NUL for the empty description plus the filler, 16,777,216 - new_value_bytes
    // in all, which leaves exactly the new picture's share of the limit. The filler is no image
    // and is well over 8 MiB, so this passes only because a kept picture is not checked like a new
    // one.
    tag.items.push_back(item("Cover Art (Front)",
                             "\0"s + std::string(16777216 - new_value_bytes - 1, 'p'),
                             ApeItemKind::Binary));
    std::vector<ApeArtworkRecord> records = ape_artwork_entries(tag);
    JsonValue edits = JsonValue::object();
    edits["__artwork"] = JsonValue::array();
    // With "dd" the new value is one byte longer than planned, bringing the total to 16,777,217.
    edits["__artwork"].push_back(json(picture_record(0, "dd")));
    edits["__artwork"].push_back(std::move(records[0].entry));
    EXPECT_EQ(value_outcome(tag, edits), "Artwork exceeds 16 MiB");
    // Replaces just the new picture; the kept entry was moved into the array and stays there. The
    // same tag is used again, so this also relies on the refused edit having left the stored
    // picture in place.
    edits["__artwork"][0] = json(picture_record(0, "d"));
    EXPECT_EQ(value_outcome(tag, edits), "changed");
    ASSERT_EQ(tag.items.size(), 2u);
    // The limit counts the values, meaning description, NUL and picture data; the keys are not
    // part of the sum.
    EXPECT_EQ(tag.items[0].value.size() + tag.items[1].value.size(), 16777216u);
}

TEST(ApeEdits, UnknownMultiValueFields) {
    // One unknown name among known ones is enough for true. Field names must match in case, unlike
    // item keys, so "Title" is unknown here.
    EXPECT_FALSE(has_unknown_multi_value_field(json(R"({"title":[],"subtitle":[]})")));
    EXPECT_TRUE(has_unknown_multi_value_field(json(R"({"title":[],"year":[]})")));
    EXPECT_TRUE(has_unknown_multi_value_field(json(R"({"Title":[]})")));
}

}  // namespace
}  // namespace kelu::media
