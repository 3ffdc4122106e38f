// MP4 edits over item lists built by hand: what is refused (and then never
// written), what changes nothing, and the atoms an edit leaves, each read
// back by a fresh inspection of the stream it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_adapters.hpp"
#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/json_read.hpp"
#include "kelu/json_write.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "mp4_test_boxes.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using namespace test_boxes;

// What one edit did, kept for refusals as well as successes, so that a test can compare the
// stream's bytes and its write count after either.
struct Edited {
    JsonValue answer;  // the report, or the error text
    std::string bytes;
    std::size_t writes = 0;  // write and set-length calls
};

// Passing no edits makes the adapter only report. An error comes back as a JSON string, so
// comparing it with a report object fails and shows the message.
JsonValue inspect(const std::string& bytes) {
    kelu::test::MemoryStream host{.data = bytes};
    auto report = run_mp4_ilst_adapter(host.stream(false), std::nullopt);
    if (!report) return report.error().message;
    return *report;
}

// `request` must be valid JSON, since the parsed value is handed straight to the adapter;
// malformed edits are tested with JSON of the wrong shape.
Edited edit(const std::string& bytes, std::string_view request) {
    kelu::test::MemoryStream host{.data = bytes};
    const auto edits = read_json(request);
    EXPECT_TRUE(edits) << request;
    auto report = run_mp4_ilst_adapter(host.stream(true), *edits);
    // Changes of length are counted along with writes, so a truncation or extension cannot pass
    // for an untouched stream.
    return {report ? *report : JsonValue(report.error().message), host.data,
            host.count(media_io::CallerStreamOp::Write) +
                host.count(media_io::CallerStreamOp::SetLength)};
}

// An edit that must succeed: its answer is what a fresh inspection reads.
JsonValue edited_report(const std::string& bytes, std::string_view request) {
    const Edited edited = edit(bytes, request);
    EXPECT_TRUE(edited.answer.is_object()) << request << ": " << edited.answer.dump();
    EXPECT_EQ(edited.answer, inspect(edited.bytes)) << request;
    EXPECT_TRUE(chunks_in_place(edited.bytes)) << request;
    return edited.answer;
}

// The keys follow the order of the atoms in the file, which is how the tests see where an edit put
// its atom. The atom code's byte 0xA9 is reported as UTF-8, so "\xA9nam" in a box appears here as
// "\xC2\xA9nam".
std::vector<std::string> raw_keys(const JsonValue& report) {
    std::vector<std::string> keys;
    for (const JsonValue& entry : report["raw"]) keys.push_back(entry["key"]);
    return keys;
}

std::string file_of(std::string_view items) {
    return movie({.udta = udta(items)});
}

const std::string title_atom = box("\xA9nam", text("Tone"));
// Eight bytes: 00 00 00 03 00 0C 00 00. The four-byte 3 covers two leading zero bytes and the
// track number, then come the total of 12 and two closing zero bytes.
const std::string trkn_atom = box("trkn", data(0, be(3, 4) + be(12, 2) + be(0, 2)));
// Data type 21 is a signed big-endian integer, and 14 in the next atom marks a PNG picture. Type 0
// above leaves the meaning of the bytes to the atom.
const std::string tmpo_atom = box("tmpo", data(21, be(120, 2)));
const std::string covr_atom = box("covr", data(14, test_support::png(2, 2)));

// The MIME type and description go into the JSON unescaped, so they must not contain quotes or
// backslashes. The defaults, type 0 and an empty description, are the only ones an MP4 edit
// accepts.
std::string picture(std::string_view mime, std::string_view bytes, int type = 0,
                    std::string_view description = "") {
    return R"({"mime":")" + std::string(mime) + R"(","type":)" + std::to_string(type) +
           R"(,"description":")" + std::string(description) + R"(","data":")" +
           base64_encode(bytes) + R"("})";
}

TEST(Mp4Edits, RefusalsWriteNothing) {
    struct Row {
        std::string items;
        std::string request;
        std::string error;
    };
    const std::string png = picture("image/png", test_support::png(2, 2));
    std::string many_custom = R"({"__custom":{)";
    // The names K0 to K128 make 129 edits, one over the limit. Their lists are empty and would
    // remove nothing, so the limit applies to the names sent and not to the changes they cause.
    for (int i = 0; i < 129; ++i) many_custom += (i ? ",\"K" : "\"K") + std::to_string(i) + "\":[]";
    many_custom += "}}";
    std::string many_pictures = R"({"__artwork":[)";
    // The same valid picture 65 times, one over the limit, so the count is the only reason to
    // refuse it.
    for (int i = 0; i < 65; ++i) many_pictures += (i ? "," : "") + png;
    many_pictures += "]}";
    // The numeric rows mark the edges of the parser: a sign, a missing number, a trailing space or
    // an empty total is an error, and 65536 is one above the range. In the custom rows a plain
    // name stands for the com.apple.iTunes namespace, so "A" and its full form are one identity
    // sent twice. A name with a colon is not plain and has to be given in full.
    const std::vector<Row> rows = {
        {"", "[]", "Edits must be an object"},
        {"", R"({"fields":{}})", "Unknown metadata field"},
        {"", R"({"__values":1})", "__values must be an object"},
        {"", R"({"__custom":null})", "__custom must be an object"},
        {"", R"({"title":5})", "Fields must be strings"},
        {"", R"({"title":"a\u0000b"})", "Invalid metadata field"},
        // Written, it would be a value no later edit could replace.
        {"", R"({"comment":")" + std::string(4097, 'c') + R"("})", "Invalid metadata field"},
        {"", R"({"publisher":"Label"})", "publisher has unsupported data; original preserved"},
        {box("tmpo", text("120")), R"({"bpm":"121"})",
         "bpm has unsupported data; original preserved"},
        {"", R"({"track":"-3"})", "MP4 numeric values must be 0–65535"},
        {"", R"({"track":"/5"})", "MP4 numeric values must be 0–65535"},
        {"", R"({"track":"65536"})", "MP4 numeric values must be 0–65535"},
        {"", R"({"disc":"1 "})", "MP4 numeric values must be 0–65535"},
        {"", R"({"track":"3/"})", "MP4 totals must be 0–65535"},
        {"", R"({"disc":"1/+"})", "MP4 totals must be 0–65535"},
        {"", R"({"bpm":"120/2"})", "BPM cannot have a total"},
        {"", R"({"__values":{"year":["1999"]}})", "Unknown multiple-value field"},
        {"", R"({"__values":{"title":"x"}})", "Values must be an array"},
        {"", R"({"__values":{"publisher":["x"]}})",
         "Multiple-value field contains unsupported data"},
        {"", R"({"__custom":{"MOOD":["calm"]}})", "Reserved MP4 name; use its dedicated field"},
        {"", R"({"__custom":{"A":["1"],"----:com.apple.iTunes:A":["2"]}})",
         "Duplicate MP4 custom identity"},
        {"", R"({"__custom":{"a:b":["1"]}})", "Use a plain name or ----:namespace:name"},
        {"", R"({"__custom":{"----:org.example":["1"]}})",
         "Use ----:namespace:name for MP4 freeform tags"},
        {itunes("A", data(0, "x")), R"({"__custom":{"A":[]}})",
         "Atom contains non-text data; it is read only"},
        {"", many_custom, "At most 128 custom edits are supported"},
        {"", R"({"__artwork":{}})", "Artwork must be an array"},
        {"", many_pictures, "At most 64 pictures are supported"},
        {"", R"({"__artwork":[)" + picture("image/png", test_support::png(2, 2), 3) + "]}",
         "MP4 pictures have no type or description; use Other and an empty description"},
        {"", R"({"__artwork":[)" + picture("image/png", test_support::png(2, 2), 0, "front") + "]}",
         "MP4 pictures have no type or description; use Other and an empty description"},
        {"", R"({"__artwork":[)" + picture("image/gif", "GIF89a") + "]}",
         "Use a PNG or JPEG up to 8 MiB, 4096 pixels per side and 16 megapixels"},
        // A cover stored without a picture type is not reported; a new list would drop it.
        {box("covr", data(0, "\xFF\xD8")), R"({"__artwork":[)" + png + "]}",
         "Artwork has unsupported data; original preserved"},
        // An edit replaces every atom of the field: all of them must be writable.
        {title_atom + box("\xA9nam", data(0, "T")), R"({"title":"New"})",
         "title has unsupported data; original preserved"},
        {title_atom + box("\xA9NAM", text("")), R"({"__values":{"title":["New"]}})",
         "Multiple-value field contains unsupported data"},
        {box("gnre", data(0, be(0, 2))), R"({"genre":"Pop"})",
         "genre has unsupported data; original preserved"},
        {box("\xA9nam", data(1, "T", 0, 1)), R"({"title":"New"})",
         "MP4 locale/flags or unmodeled child data require a preserving adapter; original "
         "retained"},
    };
    for (const Row& row : rows) {
        const std::string file = file_of(row.items);
        const Edited edited = edit(file, row.request);
        EXPECT_EQ(edited.answer, row.error) << row.request;
        // Equal bytes alone would not show this, because writing the old content again also leaves
        // them equal.
        EXPECT_EQ(edited.writes, 0u) << row.request;
        EXPECT_EQ(edited.bytes, file) << row.request;
    }
}

TEST(Mp4Edits, ValuesSentBackAsReportedChangeNothing) {
    // The title has two values in one atom, and the genre is stored as a number but reported as
    // text. Sending that text back must count as unchanged, or the number would be replaced by a
    // text atom.
    const std::string items = box("\xA9nam", text("Tone") + text("Second")) + trkn_atom +
                              tmpo_atom + box("gnre", data(0, be(18, 2))) +
                              itunes("KARAOKE_PROVIDER", text("SC")) + covr_atom;
    // The second file has flagged data in one atom, a layout in which a real change is refused. A
    // request that changes nothing must still be answered with the report.
    for (const std::string& file :
         {file_of(items), file_of(items + box("\xA9too", data(1, "x", 0, 1)))}) {
        const JsonValue report = inspect(file);
        // The reported fields include the empty ones, such as the publisher. A text for the
        // publisher would be refused, but an empty string or an empty list asks for nothing that
        // is not already so.
        JsonValue request = report["fields"];
        request["__values"] = JsonValue::object();
        request["__values"]["title"] = report["multiple"]["title"];
        request["__values"]["genre"] = report["multiple"]["genre"];
        request["__values"]["publisher"] = JsonValue::array();
        request["__custom"] = JsonValue::object();
        request["__custom"]["KARAOKE_PROVIDER"] = JsonValue::array({"SC"});
        // Removing a name that the file does not have is no change.
        request["__custom"]["Absent"] = JsonValue::array();
        // The reported pictures carry extra members such as their source index, and these must be
        // accepted when they come back.
        request["__artwork"] = report["artwork"];
        const Edited edited = edit(file, write_compact_json(request));
        EXPECT_EQ(edited.answer, report);
        EXPECT_EQ(edited.writes, 0u);
    }
}

TEST(Mp4Edits, FieldsReplaceEveryAtomOfTheirItemAndGoLast) {
    JsonValue report = edited_report(file_of(trkn_atom), R"({"title":"New"})");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"trkn", "\xC2\xA9nam"}));
    EXPECT_EQ(report["fields"]["title"], "New");

    // The title is spread over two values in one atom and a third in an atom whose code differs in
    // letter case. All of them give way to a single new atom behind the track; a survivor would
    // show up as a second title.
    report = edited_report(file_of(box("\xA9nam", text("Tone") + text("Second")) + trkn_atom +
                                   box("\xA9NAM", text("Third"))),
                           R"({"title":"One"})");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"trkn", "\xC2\xA9nam"}));
    EXPECT_EQ(report["multiple"]["title"], JsonValue({"One"}));

    // A genre number gives way to the genre text.
    report =
        edited_report(file_of(box("gnre", data(0, be(18, 2))) + title_atom), R"({"genre":"Pop"})");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"\xC2\xA9nam", "\xC2\xA9gen"}));
    EXPECT_EQ(report["multiple"]["genre"], JsonValue({"Pop"}));

    // Freeform fields are matched ignoring letter case, as they are read.
    report = edited_report(file_of(itunes("isrc", text("OLD"))), R"({"isrc":"NEW"})");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"----:com.apple.iTunes:ISRC"}));
    EXPECT_EQ(report["fields"]["isrc"], "NEW");

    // An empty string removes the item's atoms and leaves no empty value behind. The track is not
    // named in the request, so it stays.
    report = edited_report(file_of(title_atom + tmpo_atom + trkn_atom), R"({"title":"","bpm":""})");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"trkn"}));

    // A list in "__values" wins over the plain member.
    report = edited_report(file_of(""), R"({"title":"Plain","__values":{"title":["A","B"]}})");
    EXPECT_EQ(report["multiple"]["title"], JsonValue({"A", "B"}));
}

// Each row edits one field of a file that already has a track and a disc atom, then checks both
// the reported text and the exact stored bytes.
TEST(Mp4Edits, NumericFields) {
    struct Row {
        std::string request;
        // The code of the one atom the edit must leave, and next to it the value bytes that follow
        // the data box's type and locale.
        std::string code;
        std::string bytes;
        std::string field;
        std::string shown;
    };
    // A number without a total clears the old one: "03" turns the stored 3/12 into 00 00 00 03 00
    // 00 00 00, shown as "3". A BPM of 40000 is 9C 40, which as two signed bytes would read as
    // -25536, so it takes four. Disc numbers are written with eight bytes although the old atom
    // has six.
    const std::vector<Row> rows = {
        {R"({"track":"3/12"})", "trkn", be(3, 4) + be(12, 2) + be(0, 2), "track", "3/12"},
        {R"({"track":"03"})", "trkn", be(3, 4) + be(0, 4), "track", "3"},
        {R"({"track":"+3"})", "trkn", be(3, 4) + be(0, 4), "track", "3"},
        {R"({"disc":"1/2"})", "disk", be(1, 4) + be(2, 2) + be(0, 2), "disc", "1/2"},
        {R"({"disc":"65535/65535"})", "disk", be(65535, 4) + be(65535, 2) + be(0, 2), "disc",
         "65535/65535"},
        {R"({"bpm":"120"})", "tmpo", be(120, 2), "bpm", "120"},
        // Above 32,767 two signed bytes would read back negative.
        {R"({"bpm":"40000"})", "tmpo", be(40000, 4), "bpm", "40000"},
    };
    for (const Row& row : rows) {
        // The six-byte disc atom holds number 0 and total 1, so both disc rows have to replace it.
        // The first track row asks for what is already stored.
        const Edited edited =
            edit(file_of(trkn_atom + box("disk", data(0, be(1, 6)))), row.request);
        ASSERT_TRUE(edited.answer.is_object()) << row.request << edited.answer.dump();
        EXPECT_EQ(edited.answer["fields"][row.field], row.shown) << row.request;
        const std::vector<FoundBox> atoms = find_boxes(edited.bytes, row.code);
        // Exactly one atom may be left, since a second would mean that the old one survived. The
        // check also has to stop the test before the first element is used.
        ASSERT_EQ(atoms.size(), 1u) << row.request;
        const std::string type = row.code == "tmpo" ? be(21, 4) : be(0, 4);
        // The size includes the atom's own eight-byte header, which is taken off to get its
        // content. Comparing the whole content shows that it is a single data box; for a track
        // that is 8 + 8 + 8 = 24 bytes.
        EXPECT_EQ(edited.bytes.substr(atoms[0].payload(), atoms[0].size - 8),
                  box("data", type + be(0, 4) + row.bytes))
            << row.request;
    }
}

TEST(Mp4Edits, CustomItems) {
    // One name is stored in two atoms with the title between them, and a third atom belongs to
    // another namespace.
    const std::string items = itunes("KARAOKE_PROVIDER", text("SC")) + title_atom +
                              itunes("KARAOKE_PROVIDER", text("SF")) +
                              freeform("org.example", "Mood", text("calm"));
    JsonValue report = edited_report(
        file_of(items),
        R"({"__custom":{"KARAOKE_PROVIDER":["ZZ"],"----:org.example:Mood":[],"New":["a","b"]}})");
    // The two provider atoms become one, the empty list has removed "Mood", and both values of
    // "New" share one atom. The title was not edited and now comes first, because edited items go
    // to the end.
    EXPECT_EQ(raw_keys(report),
              (std::vector<std::string>{"\xC2\xA9nam", "----:com.apple.iTunes:KARAOKE_PROVIDER",
                                        "----:com.apple.iTunes:New"}));
    EXPECT_EQ(report["custom"][1]["values"], JsonValue({"a", "b"}));
    // The stored texts of every atom of the name, in order, are what the list compares with.
    const Edited same = edit(file_of(items), R"({"__custom":{"KARAOKE_PROVIDER":["SC","SF"]}})");
    // The values match across both atoms, so the two are left as they are and not merged into one.
    EXPECT_EQ(same.writes, 0u);
}

TEST(Mp4Edits, CoverArt) {
    const std::string jpeg = test_support::jpeg(3, 3);
    // The new list replaces the stored PNG. Both pictures go into one cover atom behind the title,
    // in the order of the request.
    JsonValue report = edited_report(file_of(covr_atom + title_atom),
                                     R"({"__artwork":[)" + picture("image/jpeg", jpeg) + "," +
                                         picture("image/png", test_support::png(4, 4)) + "]}");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"\xC2\xA9nam", "covr"}));
    EXPECT_EQ(report["raw"][1]["dataTypes"], JsonValue({"Jpeg", "Png"}));
    EXPECT_EQ(report["artwork"][0]["data"], base64_encode(jpeg));

    // An empty list removes the cover atom itself, whereas leaving the member out of a request
    // would keep it.
    report = edited_report(file_of(covr_atom + title_atom), R"({"__artwork":[]})");
    EXPECT_EQ(raw_keys(report), (std::vector<std::string>{"\xC2\xA9nam"}));
    EXPECT_TRUE(report["artwork"].empty());
}

}  // namespace
}  // namespace kelu::media
