// The ASF report: exact for the fixtures, and one row per rule of fields,
// custom entries, raw entries, pictures and writability.
#include <gtest/gtest.h>

#include "asf_builder.hpp"
#include "asf_layout.hpp"
#include "asf_parsed.hpp"
#include "asf_report.hpp"
#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::string_literals;
using test::extended_record;
using test::metadata_record;
using test::utf16z;
namespace guids = test::asf;

// Parses a JSON literal that a test uses as an expected value. Malformed text records a failure
// that shows the text, and a default value comes back, so the caller never dereferences a failed
// Result.
JsonValue json(std::string_view text) {
    Result<JsonValue> value = read_json(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : JsonValue();
}

// Fails no test by itself: an error from the parser or from the report stays in the Result, so a
// test can check the text of a refusal. The picture limit below relies on this.
Result<JsonValue> report_of(const std::string& bytes) {
    KELU_TRY_ASSIGN(const AsfLayout layout, parse_asf_bytes(bytes));
    return asf_report(layout);
}

// Reports a file whose header holds the file properties object followed by the given children in
// the given order. The file must parse. A test that expects a refusal calls report_of instead and
// adds the file properties itself.
JsonValue report(const std::vector<std::string>& children) {
    std::vector<std::string> all = {test::file_properties()};
    all.insert(all.end(), children.begin(), children.end());
    Result<JsonValue> value = report_of(test::asf_file(all));
    EXPECT_TRUE(value) << value.error().message;
    return value ? std::move(*value) : JsonValue();
}

// Records of this object carry a name, a data type and a value, but no language or stream, so
// scoped values have to go through library().
std::string extended(const std::vector<std::string>& records) {
    return test::attribute_object(guids::extended_content, records);
}

// The metadata library sits inside a header extension object, not directly among the children of
// the header. The two last arguments of its records are the language and the stream, and either
// one above 0 makes a value scoped.
std::string library(const std::vector<std::string>& records) {
    return test::header_extension({test::attribute_object(guids::metadata_library, records)});
}

// Copies each text into a string of its own, so the array does not depend on the lifetime of the
// views.
JsonValue json_array(std::initializer_list<std::string_view> texts) {
    JsonValue list = JsonValue::array();
    for (std::string_view text : texts) list.push_back(std::string(text));
    return list;
}

// Looks for an element equal to the whole text. A warning that merely contains the text does not
// count.
bool lists(const JsonValue& list, std::string_view text) {
    return std::ranges::find(list, JsonValue(text)) != list.end();
}

// Builds a picture value: one type byte, the data length in 32 bits, the MIME type and an empty
// description as terminated UTF-16, then the data. With "image/png" the data starts at byte 1 + 4
// + 20 + 2 = 27. The length is taken from the data, so a row that needs a wrong length appends
// bytes afterwards.
std::string picture(std::uint8_t type, std::string_view mime, std::string_view data) {
    return std::string(1, static_cast<char>(type)) +
           test::le32(static_cast<std::uint32_t>(data.size())) + utf16z(mime) + utf16z("") +
           std::string(data);
}

// The reports of the fixtures, checked by hand once and kept beside them.
TEST(AsfReport, MatchesTheCheckedReportsOfTheFixtures) {
    for (const char* name : {"plain", "meta", "tagged", "broadcast"}) {
        const Result<JsonValue> value = report_of(test::asf_fixture(std::string(name) + ".wma"));
        // Both results are dereferenced in the comparison, so an unreadable fixture has to end the
        // test here.
        ASSERT_TRUE(value) << name << ": " << value.error().message;
        const Result<JsonValue> expected =
            read_json(test::asf_fixture(std::string(name) + ".report.json"));
        ASSERT_TRUE(expected) << name;
        // Compact texts compare member order too.
        EXPECT_EQ(write_compact_json(*value), write_compact_json(*expected)) << name;
    }
}

TEST(AsfReport, NamesEveryMemberInItsOrder) {
    // With nothing but file properties the report still has all its members, so a reader can rely
    // on each key being there even when there is nothing to show.
    const JsonValue plain = report({});
    std::vector<std::string> members;
    for (const auto& [key, value] : plain.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{
                           "ok", "format", "tagType", "fields", "multiple", "writableFields",
                           "multiWritableFields", "customNameStyle", "reservedCustomNames",
                           "custom", "customWritable", "customMultiple", "artwork",
                           "artworkWritable", "raw", "warnings", "sourceReadOnly"}));
    // Indexes 22 and 23 are the last two of the 24 names, so these lines pin the end of the list
    // as well as its length.
    EXPECT_EQ(plain["reservedCustomNames"].size(), 24u);
    EXPECT_EQ(plain["reservedCustomNames"][22], "WM/Picture");
    EXPECT_EQ(plain["reservedCustomNames"][23], "WM/Track");
    // The same 22 fields each get a warning when the whole file is read only, which is where the
    // 23 warnings of the broadcast fixture come from.
    EXPECT_EQ(plain["writableFields"].size(), 22u);
    EXPECT_EQ(plain["multiWritableFields"].size(), 12u);
}

TEST(AsfReport, ContentDescriptionTextsComeFirst) {
    // The extended object comes first in the file on purpose: going by file order alone, "Second"
    // would be the title.
    const JsonValue value =
        report({extended({extended_record("Title", 0, utf16z("Second"))}),
                test::content_description(utf16z("First"), "", "", "", utf16z("5"))});
    EXPECT_EQ(value["fields"]["title"], "First");
    EXPECT_EQ(value["multiple"]["title"], json_array({"First", "Second"}));
    EXPECT_TRUE(
        lists(value["warnings"], "title: multiple values; use Values to retain every entry"));
    // The rating is no modelled field: a custom entry.
    ASSERT_EQ(value["custom"].size(), 1u);
    EXPECT_EQ(value["custom"][0]["key"], "Rating");
    EXPECT_EQ(value["custom"][0]["values"], json_array({"5"}));
}

TEST(AsfReport, NumbersCountAsTextOnlyForNumericFields) {
    // Track number and conductor store the same 32-bit 5, so the field alone decides the outcome.
    // Both show "5", but the conductor is a text field, and a number in it makes it read only.
    const JsonValue value = report({extended({extended_record("WM/TrackNumber", 3, test::le32(5)),
                                              extended_record("WM/Conductor", 3, test::le32(5)),
                                              extended_record("wm/GENRE", 0, utf16z("Pop"))})});
    EXPECT_EQ(value["fields"]["track"], "5");
    EXPECT_TRUE(lists(value["writableFields"], "track"));
    EXPECT_EQ(value["fields"]["conductor"], "5");
    EXPECT_FALSE(lists(value["writableFields"], "conductor"));
    EXPECT_TRUE(
        lists(value["warnings"], "conductor: scoped/typed or over-limit ASF values; read only"));
    // A name in another letter case is the field's, never a custom entry.
    EXPECT_EQ(value["fields"]["genre"], "Pop");
    EXPECT_TRUE(value["custom"].empty());
}

TEST(AsfReport, ScopedValuesStayOutOfTheFields) {
    // The album has language 1 and the second spelling of "Lead" has stream 3. The other two
    // records are unscoped, and " Lead" differs from "Lead" by its leading space, which keeps it a
    // separate name.
    const JsonValue value = report({library(
        {metadata_record("WM/AlbumTitle", 0, utf16z("Scoped"), 1),
         metadata_record("Lead", 0, utf16z("L1")), metadata_record("LEAD", 0, utf16z("L2"), 0, 3),
         metadata_record(" Lead", 0, utf16z("L3"))})});
    // A scoped value leaves the field empty rather than absent, yet it still blocks writing, and
    // the warning tells why.
    EXPECT_EQ(value["fields"]["album"], "");
    EXPECT_EQ(value["multiple"]["album"], JsonValue::array());
    EXPECT_FALSE(lists(value["writableFields"], "album"));
    EXPECT_TRUE(
        lists(value["warnings"], "album: scoped/typed or over-limit ASF values; read only"));
    const JsonValue& raw = value["raw"];
    // Raw lists each of the four records in file order, those of modelled fields included.
    ASSERT_EQ(raw.size(), 4u);
    // The size counts stored bytes, not characters: six letters and the terminator make 7 units of
    // 2 bytes, so 14.
    EXPECT_EQ(raw[0], json(R"({"key":"WM/AlbumTitle","value":"Scoped","size":14,"dataType":0,)"
                           R"("stream":0,"language":1,"readOnly":true})"));
    EXPECT_EQ(raw[2]["readOnly"], true);
    // The first spelling of a name keys its entry, which lists the scoped value
    // too and is read-only for it; a name the custom name rule refuses is too.
    ASSERT_EQ(value["custom"].size(), 2u);
    EXPECT_EQ(value["custom"][0], json(R"({"key":"Lead","values":["L1","L2"],"value":"L1",)"
                                       R"("readOnly":true})"));
    EXPECT_EQ(value["custom"][1]["key"], " Lead");
    EXPECT_EQ(value["custom"][1]["readOnly"], true);
    // Both entries are read only, but that says nothing about the file: new custom entries may
    // still be added.
    EXPECT_EQ(value["customWritable"], true);
}

TEST(AsfReport, ListsAreBoundedAndTextsCut) {
    // There are 603 records, and their order matters. The 600 values of "Many" fill the 512 raw
    // rows, so "Late" and "Long" fall behind the bound and get no custom entry either. The
    // subtitle comes last of all and still reaches its field, since fields are not held to that
    // bound.
    std::vector<std::string> records;
    for (int i = 0; i < 600; ++i)
        records.push_back(metadata_record("Many", 0, utf16z(std::to_string(i))));
    records.push_back(metadata_record("Late", 0, utf16z("x")));
    records.push_back(metadata_record("Long", 0, utf16z(std::string(5000, 'l'))));
    records.push_back(metadata_record("WM/SubTitle", 0, utf16z(std::string(65537, 's'))));
    const JsonValue value = report({library(records)});
    EXPECT_EQ(value["raw"].size(), 512u);
    ASSERT_EQ(value["custom"].size(), 1u);
    EXPECT_EQ(value["custom"][0]["values"].size(), 64u);
    EXPECT_EQ(value["custom"][0]["readOnly"], true);  // more than 64 values
    // The single text is cut at 65,536 characters, while the list of values keeps all 65,537.
    EXPECT_EQ(value["fields"]["subtitle"].get<std::string>().size(), 65536u);
    EXPECT_EQ(value["multiple"]["subtitle"][0].get<std::string>().size(), 65537u);

    // The long value needs a file of its own, because above it lies behind the raw bound. One text
    // of 5,000 characters then shows both cuts: 4,096 in the list of values, 1,024 in the single
    // value and in the raw row.
    const JsonValue cut =
        report({library({metadata_record("Long", 0, utf16z(std::string(5000, 'l')))})});
    EXPECT_EQ(cut["custom"][0]["values"][0].get<std::string>().size(), 4096u);
    EXPECT_EQ(cut["custom"][0]["value"].get<std::string>().size(), 1024u);
    EXPECT_EQ(cut["raw"][0]["value"].get<std::string>().size(), 1024u);
    EXPECT_EQ(cut["custom"][0]["readOnly"], true);  // over 4,096 characters
}

TEST(AsfReport, AReadOnlyFileOffersNothingToWrite) {
    const Result<JsonValue> value = report_of(test::asf_fixture("broadcast.wma"));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_TRUE((*value)["writableFields"].empty());
    EXPECT_TRUE((*value)["multiWritableFields"].empty());
    const JsonValue& warnings = (*value)["warnings"];
    // One warning for the file comes first, then one for each of the 22 fields, from title to
    // barcode.
    ASSERT_EQ(warnings.size(), 23u);
    EXPECT_EQ(warnings[0], "Broadcast/non-seekable or unmodeled ASF flags are read only");
    EXPECT_EQ(warnings[1], "title: scoped/typed or over-limit ASF values; read only");
    EXPECT_EQ(warnings[22], "barcode: scoped/typed or over-limit ASF values; read only");
    EXPECT_EQ((*value)["customWritable"], false);
    EXPECT_EQ((*value)["artworkWritable"], false);
    EXPECT_EQ((*value)["sourceReadOnly"], true);
}

TEST(AsfReport, ReadsPicturesAndWarnsOfBadOnes) {
    const std::string png = test_support::png(2, 2);
    // The defaults, data type 1 and language 0, describe an ordinary picture record. A row
    // overrides just the one it is about.
    const auto picture_record = [](std::string_view value, std::uint16_t type = 1,
                                   std::uint16_t language = 0) {
        return metadata_record("WM/Picture", type, value, language);
    };
    // The warnings are the complete expected list in order. An empty list also means that the
    // picture must be listed.
    struct Row {
        const char* fact;
        std::vector<std::string> records;
        std::vector<std::string> warnings;
        bool writable;
    };
    // The rows fall into two groups. A picture with a language or with data that is no PNG is
    // listed without a warning, but blocks writing. A record that cannot be read is left out and
    // warned of. The smallest record takes 1 + 4 + 2 + 2 = 9 bytes, so 8 fail at once; the
    // unterminated MIME type has 10 bytes, passes that check and fails in the string.
    const std::vector<Row> rows = {
        {"a picture", {picture_record(picture(3, "image/png", png))}, {}, true},
        {"a picture of a language",
         {picture_record(picture(3, "image/png", png), 1, 2)},
         {},
         false},
        {"a picture that is no PNG", {picture_record(picture(3, "image/png", "data"))}, {}, false},
        {"a picture stored as text",
         {picture_record(utf16z("picture"), 0)},
         {"WM/Picture: Invalid ASF picture record"},
         false},
        {"a picture of 8 bytes",
         {picture_record("\3\0\0\0\0\0\0\0"s)},
         {"WM/Picture: Invalid ASF picture record"},
         false},
        {"picture type 21",
         {picture_record(picture(21, "image/png", png))},
         {"WM/Picture: Unknown ASF picture type"},
         false},
        {"a data length that is off",
         {picture_record(picture(3, "image/png", png) + "x")},
         {"WM/Picture: ASF picture data-length mismatch"},
         false},
        {"an unterminated MIME type",
         {picture_record("\3\0\0\0\0i\0m\0g"s)},
         {"WM/Picture: Truncated ASF picture string"},
         false},
    };
    for (const Row& row : rows) {
        const JsonValue value = report({library(row.records)});
        std::vector<std::string> warnings;
        for (const JsonValue& warning : value["warnings"]) warnings.push_back(warning);
        EXPECT_EQ(warnings, row.warnings) << row.fact;
        EXPECT_EQ(value["artworkWritable"], row.writable) << row.fact;
        // Each row has one picture record, so it yields either one listed picture or a warning.
        EXPECT_EQ(value["artwork"].size(), row.warnings.empty() ? 1u : 0u) << row.fact;
    }
    // The unreadable record comes first and still counts: the good picture keeps source index 1
    // although it is the only one listed.
    const JsonValue two = report({library(
        {picture_record(utf16z("bad"), 0), picture_record(picture(3, "image/png", png))})});
    ASSERT_EQ(two["artwork"].size(), 1u);
    EXPECT_EQ(two["artwork"][0],
              json(R"({"mime":"image/png","type":3,"description":"","data":")" +
                   base64_encode(png) + R"(","sourceIndex":1,"readOnly":false})"));

    // One picture more than the 64 allowed. The limit refuses the whole file instead of cutting
    // the list, so report() cannot be used here.
    std::vector<std::string> many(65, picture_record(picture(3, "image/png", png)));
    std::vector<std::string> children = {test::file_properties(), library(many)};
    EXPECT_EQ(report_of(test::asf_file(children)).error().message, "ASF exceeds 64 pictures");
}

}  // namespace
}  // namespace kelu::containers
