// The CAF report of a layout: its members in order, the fields and their
// writability, the custom and raw entries, and the rules the editor shares.
#include "caf_report.hpp"

#include <gtest/gtest.h>

#include "caf_fields.hpp"
#include "caf_test_files.hpp"

namespace kelu::containers {
namespace {

using namespace std::string_literals;

// Feeds hand-made CafLayout values to caf_report and compares the JSON it returns, without parsing
// any file. layout_of supplies the entries and the two flags that decide what may be edited, and
// json turns expected text into a value for comparison. The CafFields tests then call the
// splitting, alias and name rules directly, which explains the "readOnly" flags and warnings seen
// in the reports. Order matters throughout: lists of fields, warnings and entries are compared as
// sequences.
const std::string picture_note(caf_picture_note);

// chunks stays empty, and read_only is set by the caller instead of being derived from the
// entries. A test can therefore pass invalid UTF-8 in a layout that is still writable, which
// isolates the locks placed on single entries.
CafLayout layout_of(std::vector<CafInfoEntry> entries, bool read_only = false, bool midi = false) {
    CafLayout layout;
    layout.info_entries = std::move(entries);
    layout.read_only = read_only;
    layout.has_midi = midi;
    layout.warnings = {picture_note};
    return layout;
}

JsonValue json(std::string_view text) {
    return read_json(text).value();
}

std::vector<std::string> texts(const JsonValue& list) {
    return list.get<std::vector<std::string>>();
}

std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// In the order the report uses. Tests erase the locked fields from a copy and compare the rest
// with "writableFields", so a new field has to be added here at its place in that order.
const std::vector<std::string> all_fields = {
    "title",     "artist",      "album",    "year",      "track",    "genre",
    "comment",   "albumArtist", "composer", "conductor", "lyricist", "publisher",
    "copyright", "language",    "disc",     "isrc",      "key",      "bpm",
    "grouping",  "subtitle",    "catalog",  "barcode"};

TEST(CafReport, WithoutInformationEveryMemberInOrder) {
    const JsonValue report = caf_report(layout_of({}));
    const JsonValue expected = json(R"({
      "ok": true, "format": "Caf", "tagType": "CafInfo",
      "fields": {"title": "", "artist": "", "album": "", "year": "", "track": "", "genre": "",
                 "comment": "", "albumArtist": "", "composer": "", "conductor": "", "lyricist": "",
                 "publisher": "", "copyright": "", "language": "", "disc": "", "isrc": "",
                 "key": "", "bpm": "", "grouping": "", "subtitle": "", "catalog": "", "barcode": ""},
      "multiple": {"title": [], "artist": [], "album": [], "year": [], "track": [], "genre": [],
                   "comment": [], "albumArtist": [], "composer": [], "conductor": [], "lyricist": [],
                   "publisher": [], "copyright": [], "language": [], "disc": [], "isrc": [],
                   "key": [], "bpm": [], "grouping": [], "subtitle": [], "catalog": [], "barcode": []},
      "writableFields": ["title", "artist", "album", "year", "track", "genre", "comment",
                         "albumArtist", "composer", "conductor", "lyricist", "publisher",
                         "copyright", "language", "disc", "isrc", "key", "bpm", "grouping",
                         "subtitle", "catalog", "barcode"],
      "multiWritableFields": ["title", "artist", "album", "genre", "albumArtist", "composer",
                              "conductor", "lyricist", "publisher", "language", "grouping",
                              "subtitle"],
      "customNameStyle": "caf",
      "reservedCustomNames": ["title", "artist", "album", "year", "date", "track number",
                              "tracknumber", "genre", "comments", "comment", "ALBUMARTIST",
                              "composer", "CONDUCTOR", "lyricist", "PUBLISHER", "copyright",
                              "LANGUAGE", "DISCNUMBER", "ISRC", "key signature", "tempo",
                              "GROUPING", "SUBTITLE", "CATALOGNUMBER", "BARCODE"],
      "custom": [], "customWritable": true, "customMultiple": true,
      "artwork": [], "artworkWritable": false,
      "artworkWarning": "CAF has no standard embedded-picture field. Other chunks remain preserved.",
      "raw": [],
      "warnings": ["CAF has no standard embedded-picture field; other chunks are preserved"],
      "sourceReadOnly": false, "valueSeparator": ","
    })");
    // Comparing the written text makes the order of members count as well as their values. The 25
    // reserved names are one for each of the 22 fields plus a second one for year, track and
    // comment.
    EXPECT_EQ(write_compact_json(report), write_compact_json(expected));
}

TEST(CafReport, FieldsFromTheirKeysAndAliases) {
    // Artist is split at the comma and shows its first value, while comment is kept whole. Year
    // finds both "date" and "year" with different values, so it is locked and shows the one that
    // comes first in the layout, 1999. Title splits into "a", "" and "b", and the empty value
    // locks it. Warnings follow the order of fields, not of entries, so title precedes artist,
    // with the lock ahead of the comma notice.
    const JsonValue report = caf_report(layout_of({
        {"artist", "Ann,Bob"},
        {"comments", "one, two"},
        {"date", "1999"},
        {"year", "2001"},
        {"tracknumber", "7"},
        {"title", "a,,b"},
        {"key signature", "C"},
    }));
    const JsonValue& fields = report["fields"];
    EXPECT_EQ(fields["artist"], "Ann");
    EXPECT_EQ(report["multiple"]["artist"], json(R"(["Ann", "Bob"])"));
    EXPECT_EQ(fields["comment"], "one, two");
    EXPECT_EQ(report["multiple"]["comment"], json(R"(["one, two"])"));
    EXPECT_EQ(fields["year"], "1999");
    EXPECT_EQ(fields["track"], "7");
    EXPECT_EQ(fields["title"], "a");
    EXPECT_EQ(report["multiple"]["title"], json(R"(["a", "", "b"])"));
    EXPECT_EQ(
        texts(report["warnings"]),
        (std::vector<std::string>{picture_note, "title: native CAF values are read only",
                                  "title: comma-separated values; use Values to keep every entry",
                                  "artist: comma-separated values; use Values to keep every entry",
                                  "year: native CAF values are read only"}));
    std::vector<std::string> writable = all_fields;
    std::erase(writable, "title");
    std::erase(writable, "year");
    EXPECT_EQ(texts(report["writableFields"]), writable);
    EXPECT_EQ(report["multiWritableFields"][0], "artist");
    // All seven keys belong to fields, second names such as "tracknumber" included, so none is
    // listed as custom.
    EXPECT_EQ(report["custom"], JsonValue::array());
}

TEST(CafReport, MidiKeepsKeyAndTempoReadOnlyEvenWithoutEntries) {
    // The midi flag alone locks both fields, so an editor cannot add a key or tempo text that the
    // MIDI chunk would override.
    const JsonValue report = caf_report(layout_of({}, false, true));
    std::vector<std::string> writable = all_fields;
    std::erase(writable, "key");
    std::erase(writable, "bpm");
    EXPECT_EQ(texts(report["writableFields"]), writable);
    EXPECT_EQ(texts(report["warnings"]),
              (std::vector<std::string>{picture_note, "key: native CAF values are read only",
                                        "bpm: native CAF values are read only"}));
}

TEST(CafReport, AReadOnlyLayoutLocksEveryFieldAndEntry) {
    const JsonValue report = caf_report(layout_of({{"MOOD", "calm"}, {"title", "x"}}, true));
    EXPECT_EQ(report["writableFields"], JsonValue::array());
    EXPECT_EQ(report["multiWritableFields"], JsonValue::array());
    // The picture note and one lock warning for each of the 22 fields, so index 22 is the last
    // field, barcode.
    EXPECT_EQ(report["warnings"].size(), 23u);
    EXPECT_EQ(report["warnings"][22], "barcode: native CAF values are read only");
    EXPECT_FALSE(report["customWritable"].get<bool>());
    EXPECT_TRUE(report["sourceReadOnly"].get<bool>());
    ASSERT_EQ(report["raw"].size(), 2u);
    for (const JsonValue& entry : report["raw"]) EXPECT_TRUE(entry["readOnly"].get<bool>());
    ASSERT_EQ(report["custom"].size(), 1u);
    EXPECT_TRUE(report["custom"][0]["readOnly"].get<bool>());
}

TEST(CafReport, RawAndCustomEntries) {
    // Raw lists each entry; custom leaves out field keys and names starting with a dot. The value
    // of ".apple" is masked, yet its size still counts the 6 bytes of "secret". Key case matters:
    // "mood" is a separate entry, locked for want of an uppercase letter. "Gap" differs between
    // the lists: its name is allowed, so raw shows it writable, but the empty value in "a,,b"
    // locks it in custom.
    const JsonValue report = caf_report(layout_of({
        {"title", "Song"},
        {".apple", "secret"},
        {"MOOD", "calm,warm"},
        {"mood", "quiet"},
        {"Gap", "a,,b"},
        {"Recorded date", "x"},
        {"\xff", "\xfe"},
    }));
    const JsonValue raw = json(R"([
      {"key": "title", "value": "Song", "size": 4, "readOnly": true},
      {"key": ".apple", "value": "[private CAF value retained]", "size": 6, "readOnly": true},
      {"key": "MOOD", "value": "calm,warm", "size": 9, "readOnly": false},
      {"key": "mood", "value": "quiet", "size": 5, "readOnly": true},
      {"key": "Gap", "value": "a,,b", "size": 4, "readOnly": false},
      {"key": "Recorded date", "value": "x", "size": 1, "readOnly": true},
      {"key": "[invalid key]", "value": "[invalid UTF-8]", "size": 1, "readOnly": true}
    ])");
    EXPECT_EQ(write_compact_json(report["raw"]), write_compact_json(raw));
    const JsonValue custom = json(R"([
      {"key": "MOOD", "value": "calm,warm", "values": ["calm", "warm"], "readOnly": false},
      {"key": "mood", "value": "quiet", "values": ["quiet"], "readOnly": true},
      {"key": "Gap", "value": "a,,b", "values": ["a", "", "b"], "readOnly": true},
      {"key": "Recorded date", "value": "x", "values": ["x"], "readOnly": true},
      {"key": "[invalid key]", "value": "[invalid UTF-8]", "values": [], "readOnly": true}
    ])");
    EXPECT_EQ(write_compact_json(report["custom"]), write_compact_json(custom));
}

TEST(CafReport, ListsAndTextsAreCutToTheirBounds) {
    // Cuts count characters, not bytes: 65,536 for a field, 4,096 for one of its values and 1,024
    // for a raw value. "size" stays the uncut byte count, so 2,000 two-byte letters give 4,000.
    // The artist text holds 71 values, of which 64 are kept.
    std::vector<CafInfoEntry> entries = {
        {"title", repeat("é", 70000)},
        {"artist", repeat("a,", 70) + "z"},
        {"LONG", repeat("ü", 2000)},
    };
    // With the three entries above this makes 513, so K508 lands at index 511 and K509 is dropped.
    // Custom then has 510: the 512 listed without title and artist.
    for (int i = 0; i < 510; ++i) entries.push_back({"K" + std::to_string(i), "v"});
    const JsonValue report = caf_report(layout_of(entries));
    EXPECT_EQ(report["fields"]["title"], repeat("é", 65536));
    EXPECT_EQ(report["multiple"]["title"][0], repeat("é", 4096));
    EXPECT_EQ(report["multiple"]["artist"].size(), 64u);
    EXPECT_EQ(report["raw"][2]["value"], repeat("ü", 1024));
    EXPECT_EQ(report["raw"][2]["size"], 4000u);
    // 512 entries are listed: the 513th is in neither list.
    EXPECT_EQ(report["raw"].size(), 512u);
    EXPECT_EQ(report["raw"][511]["key"], "K508");
    EXPECT_EQ(report["custom"].size(), 510u);
    EXPECT_EQ(report["custom"].back()["key"], "K508");
}

TEST(CafFields, SplittingAndAliases) {
    // An empty text gives no value at all, not one empty value, whereas commas at either end do
    // give empty ones. Spaces around a comma stay in the values.
    EXPECT_EQ(split_caf_values("", true), std::vector<std::string>{});
    EXPECT_EQ(split_caf_values("a, b", false), std::vector<std::string>{"a, b"});
    EXPECT_EQ(split_caf_values(",a,", true), (std::vector<std::string>{"", "a", ""}));
    EXPECT_EQ(split_caf_values(" a , b", true), (std::vector<std::string>{" a ", " b"}));

    const CafField& year = *find_caf_field("year");
    // begin() and end() come from two separate calls, so caf_field_key must return a view or
    // reference to lasting storage; a fresh container each time would give iterators that do not
    // match.
    EXPECT_EQ(std::vector<std::string_view>(caf_field_key(year).begin(), caf_field_key(year).end()),
              (std::vector<std::string_view>{"year", "date"}));
    EXPECT_EQ(caf_field_key(*find_caf_field("title")).size(), 1u);
    EXPECT_EQ(find_caf_field("fields"), nullptr);

    // Gives the text that explains why a field is locked, or "ok" if it can be edited. The layout
    // is passed as writable, so the answer depends on the entries and the midi flag alone.
    const auto reason = [](std::vector<CafInfoEntry> entries, std::string_view field,
                           bool midi = false) {
        const auto values =
            resolve_caf_aliases(layout_of(std::move(entries), false, midi), *find_caf_field(field));
        return values ? "ok" : values.error().message;
    };
    EXPECT_EQ(reason({{"date", "1"}, {"year", "2"}}, "year"),
              "Conflicting CAF aliases are read only");
    EXPECT_EQ(reason({{"tempo", "120"}}, "bpm", true), "MIDI overrides CAF key/tempo text");
    EXPECT_EQ(reason({}, "key", true), "MIDI overrides CAF key/tempo text");
    EXPECT_EQ(reason({{"artist", "\xff"}}, "artist"), "Invalid CAF UTF-8 retained read only");
    // The trailing comma makes a second, empty value, and that is what is refused.
    EXPECT_EQ(reason({{"artist", "a,"}}, "artist"),
              "Each value must contain 1–4096 characters and no NUL");
    // 64 commas separate 65 values, one over the limit.
    EXPECT_EQ(reason({{"genre", repeat("g,", 64) + "g"}}, "genre"),
              "At most 64 values are supported");
    EXPECT_EQ(reason({{"comment", repeat("c", 4097)}}, "comment"),
              "Each value must contain 1–4096 characters and no NUL");
    // An undecodable key elsewhere in the layout must not lock a field that has a valid entry.
    EXPECT_EQ(reason({{"\xff", "x"}, {"year", "2"}}, "year"), "ok");
}

TEST(CafFields, CustomNames) {
    const std::string protected_text =
        "CAF custom names need an uppercase character; reserved/private/date names are protected";
    // Reserved names are matched with their case, so "Title" passes although "title" belongs to a
    // field, and "ALBUMARTIST" is refused despite its capitals. "Release date" has a capital too
    // but falls under the rule for dates. The empty name gets the text about length, not the one
    // about uppercase, so the check of length, spaces and control characters has to come first.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"MOOD", "ok"},
        {"Title", "ok"},
        {"Ärger", "ok"},
        {"Ⅻ hours", "ok"},  // U+216B has the uppercase property without being a letter of case Lu
        {"mood", protected_text},
        {"straße", protected_text},
        {".Private", protected_text},
        {"Release date", protected_text},
        {"ALBUMARTIST", protected_text},
        {"ISRC", protected_text},
        {" MOOD",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {"",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {"A\tB",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
    };
    for (const auto& [name, expected] : rows) {
        const Status status = check_caf_custom_name(name);
        EXPECT_EQ(status ? "ok" : status.error().message, expected) << name;
    }
}

}  // namespace
}  // namespace kelu::containers
