// ASF edits through the adapter over an in-memory host: what each edit
// stores, that a request changing nothing writes nothing, every refusal with
// its text, and a failing host at any call.
#include <gtest/gtest.h>

#include "asf_adapter.hpp"
#include "asf_builder.hpp"
#include "asf_layout.hpp"
#include "asf_parsed.hpp"
#include "asf_tree.hpp"
#include "asf_values.hpp"
#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::string_literals;
namespace guids = test::asf;

JsonValue json(std::string_view text) {
    Result<JsonValue> value = read_json(text);
    // The check is not fatal: a malformed request marks the test as failed and goes on as a
    // default value, so the error result is never dereferenced.
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : JsonValue();
}

// The stream is writable even for requests that should change nothing, so a stray write would go
// through and show up in the count. The host belongs to the caller, who can examine its bytes and
// calls afterwards.
Result<JsonValue> run(test::MemoryStream& host, const JsonValue& edits) {
    return run_asf_adapter(host.stream(true), edits);
}

std::string outcome(const Result<JsonValue>& answer) {
    return answer ? "ok" : answer.error().message;
}

JsonValue inspect(const std::string& bytes) {
    test::MemoryStream host;
    host.data = bytes;
    // No edits means an inspection, which gets a stream that is not writable. The message streamed
    // on the next line is evaluated only when the check fails, so error() is not called on a good
    // report.
    Result<JsonValue> report = run_asf_adapter(host.stream(false), std::nullopt);
    EXPECT_TRUE(report) << report.error().message;
    return report ? std::move(*report) : JsonValue();
}

std::vector<std::string> names_of(const AsfLayout& layout) {
    std::vector<std::string> names;
    for (const AsfAttribute& attribute : flatten_asf_attributes(layout.objects)) {
        // A value without a text form shows as "?", which keeps its place in the list instead of
        // dropping out unnoticed.
        names.push_back(attribute.name + "=" + asf_value_text(attribute).value_or("?"));
    }
    return names;
}

std::size_t writes(const test::MemoryStream& host) {
    // Setting the length counts as well, since it can alter the file without a single write call.
    return host.count(media_io::CallerStreamOp::Write) +
           host.count(media_io::CallerStreamOp::SetLength);
}

// A writable file with two genres, a picture and a custom value.
std::string two_genres() {
    // The genres lie in two objects, Pop in the Extended Content and Rock in the Metadata Library
    // inside the header extension, so an edit of the genre has to deal with both. The data object
    // ends with the seven bytes "packets", by which tests can tell that the data still closes the
    // file.
    return test::asf_file(
        {test::file_properties(),
         test::attribute_object(guids::extended_content,
                                {test::extended_record("WM/Genre", 0, test::utf16z("Pop")),
                                 test::extended_record("Mood", 0, test::utf16z("calm"))}),
         test::header_extension({test::attribute_object(
             guids::metadata_library,
             {test::metadata_record("WM/Genre", 0, test::utf16z("Rock"))})})},
        "packets");
}

TEST(AsfEdits, ARequestThatChangesNothingWritesNothing) {
    // The refusal test below shows that broadcast.wma rejects a new title as read only. Its place
    // in this list shows that a request repeating the report is still answered on such a file.
    const std::vector<std::string> files = {two_genres(), test::asf_fixture("tagged.wma"),
                                            test::asf_fixture("broadcast.wma")};
    for (const std::string& file : files) {
        const JsonValue report = inspect(file);
        JsonValue same = JsonValue::object();
        same["title"] = report["fields"]["title"];
        same["genre"] = report["fields"]["genre"];
        same["__artwork"] = report["artwork"];
        same["__values"] = JsonValue::object();
        same["__values"]["genre"] = report["multiple"]["genre"];
        same["__custom"] = JsonValue::object();
        for (const JsonValue& entry : report["custom"]) {
            // Entries marked read only stay out of the request, so this test does not cover naming
            // one of them with its present values.
            if (entry["readOnly"] == false)
                same["__custom"][entry["key"].get<std::string>()] = entry["values"];
        }
        test::MemoryStream host;
        host.data = file;
        const Result<JsonValue> answer = run(host, same);
        ASSERT_TRUE(answer) << answer.error().message;
        // The answer must be the very report that the inspection gave before the request.
        EXPECT_EQ(*answer, report);
        EXPECT_EQ(writes(host), 0u);
        EXPECT_EQ(host.data, file);
    }
}

TEST(AsfEdits, StoresEachValueWhereItBelongs) {
    struct Row {
        const char* edits;
        std::vector<std::string> attributes;  // name=value in tree order afterwards
    };
    // An empty genre removes both Pop and Rock, and one new genre replaces the pair. "mood" takes
    // over the place of "Mood", so custom names match without regard to case and the stored
    // spelling follows the request. The year and track stand ahead of the library's Rock, while
    // the new custom name Rating follows it.
    const std::vector<Row> rows = {
        {R"({"genre":""})", {"Mood=calm"}},
        {R"({"genre":"Jazz"})", {"Mood=calm", "WM/Genre=Jazz"}},
        {R"({"__values":{"genre":["A","B","C"]}})",
         {"Mood=calm", "WM/Genre=A", "WM/Genre=B", "WM/Genre=C"}},
        // Two artists: the first in the Content Description (made, at the end of
        // the header), the second in the Metadata Library.
        {R"({"__values":{"artist":["One","Two"]}})",
         {"WM/Genre=Pop", "Mood=calm", "WM/Genre=Rock", "Author=Two", "Author=One"}},
        {R"({"comment":"Note","copyright":"C 2024"})",
         {"WM/Genre=Pop", "Mood=calm", "WM/Genre=Rock", "Copyright=C 2024", "Description=Note"}},
        {R"({"__custom":{"mood":["bright"],"Rating":["5"]}})",
         {"WM/Genre=Pop", "mood=bright", "WM/Genre=Rock", "Rating=5"}},
        {R"({"__custom":{"Mood":[]}})", {"WM/Genre=Pop", "WM/Genre=Rock"}},
        {R"({"year":"2024","track":"7"})",
         {"WM/Genre=Pop", "Mood=calm", "WM/Year=2024", "WM/TrackNumber=7", "WM/Genre=Rock"}},
    };
    for (const Row& row : rows) {
        test::MemoryStream host;
        // Each row starts from a fresh file, so no expectation depends on an earlier edit.
        host.data = two_genres();
        const Result<JsonValue> answer = run(host, json(row.edits));
        ASSERT_TRUE(answer) << row.edits << ": " << answer.error().message;
        // The answer is compared with a separate inspection of the stored bytes, so a report that
        // describes the request rather than the file would fail.
        EXPECT_EQ(*answer, inspect(host.data)) << row.edits;
        EXPECT_EQ(names_of(parsed_asf(host.data)), row.attributes) << row.edits;
        EXPECT_EQ(host.data.substr(host.data.size() - 7), "packets") << row.edits;
    }
}

TEST(AsfEdits, MakesTheExtensionAndLibraryForLaterValues) {
    test::MemoryStream host;
    host.data = test::asf_file({test::file_properties()});
    // This check is fatal because the lines below index into objects that exist only after a
    // successful edit.
    ASSERT_TRUE(run(host, json(R"({"__values":{"artist":["One","Two"]}})")));
    const AsfLayout layout = parsed_asf(host.data);
    // The file began with File Properties alone; the edit adds the Content Description for the
    // first artist and the header extension for the second.
    ASSERT_EQ(layout.objects.size(), 3u);
    EXPECT_EQ(std::get<AsfContentDescription>(layout.objects[1].body).strings[asf_author],
              test::utf16z("One"));
    const auto& extension = std::get<AsfHeaderExtension>(layout.objects[2].body);
    // This is the value that the builder's header_extension writes by default as its version.
    EXPECT_EQ(extension.reserved_2, 6);
    ASSERT_EQ(extension.children.size(), 1u);
    // The record is compared whole, so language 0, stream 0, the text type and the terminators are
    // checked along with the name and value.
    EXPECT_EQ(std::get<AsfAttributeList>(extension.children[0].body).attributes[0].record,
              test::metadata_record("Author", 0, test::utf16z("Two")));
}

TEST(AsfEdits, MovesTheDataBehindAGrownHeaderAndSetsTheFileSize) {
    const std::string file = two_genres();
    const std::size_t old_header = parsed_asf(file).header.size();
    test::MemoryStream host;
    host.data = file;
    // One new record: its lengths and type (6 bytes), "Tempo" (12 bytes with its
    // terminator) and 40 characters (82 bytes).
    ASSERT_TRUE(
        run(host, json(R"({"__custom":{"Tempo":["andante andante andante andante andantes"]}})")));
    const AsfLayout layout = parsed_asf(host.data);
    EXPECT_EQ(layout.header.size(), old_header + 100);
    EXPECT_EQ(host.data.size(), file.size() + 100);
    // The two headers differ in length, so each file is cut at the end of its own header. What
    // follows must be equal byte for byte, which shows that the data was moved without loss.
    EXPECT_EQ(host.data.substr(layout.header.size()), file.substr(old_header));
    EXPECT_FALSE(layout.read_only);
    const AsfObject* properties = find_asf_file_properties(layout.objects);
    // Offset 16 skips the File ID; the eight bytes there must hold the new total length, in
    // agreement with the host's data.
    EXPECT_EQ(std::get<AsfRawBody>(properties->body).content.substr(16, 8),
              test::le64(file.size() + 100));
}

TEST(AsfEdits, ReplacesEveryPicture) {
    const std::string png = base64_encode(test_support::png(3, 2));
    // The picture is spliced into the request as it is, since the base64 alphabet has no character
    // that JSON needs escaped.
    const std::string request =
        R"({"__artwork":[{"mime":"image/png","type":3,"description":"front","data":")" + png +
        R"("}]})";
    test::MemoryStream host;
    host.data = test::asf_fixture("tagged.wma");
    const Result<JsonValue> answer = run(host, json(request));
    ASSERT_TRUE(answer) << answer.error().message;
    const JsonValue& artwork = (*answer)["artwork"];
    // One entry remains whatever the fixture held before, because the list stands for the complete
    // set of pictures and is not appended to it.
    ASSERT_EQ(artwork.size(), 1u);
    EXPECT_EQ(artwork[0]["description"], "front");
    EXPECT_EQ(artwork[0]["data"], png);
    EXPECT_EQ(artwork[0]["readOnly"], false);
    const auto pictures = find_asf_attribute_values(parsed_asf(host.data).objects, "WM/Picture");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].kind, AsfAttributeKind::MetadataLibrary);

    // The second request runs on the same host and so meets the picture just stored; an empty list
    // removes it.
    ASSERT_TRUE(run(host, json(R"({"__artwork":[]})")));
    EXPECT_TRUE(find_asf_attribute_values(parsed_asf(host.data).objects, "WM/Picture").empty());
}

TEST(AsfEdits, EachRefusalGivesItsText) {
    const std::string writable = two_genres();
    const std::string broadcast = test::asf_fixture("broadcast.wma");
    // The two records are refused for different reasons: the album is text but carries language 1,
    // and Level has language 0 but holds the number 7 instead of text.
    std::string scoped =
        test::asf_file({test::file_properties(),
                        test::header_extension({test::attribute_object(
                            guids::metadata_library,
                            {test::metadata_record("WM/AlbumTitle", 0, test::utf16z("A"), 1),
                             test::metadata_record("Level", 3, test::le32(7))})})});
    // The 65 pictures are one more than the limit. The request that uses this file changes just
    // the title, and the expected error is about the count, not about the three-byte picture
    // values.
    const std::string pictures = test::asf_file(
        {test::file_properties(),
         test::header_extension({test::attribute_object(
             guids::metadata_library,
             std::vector<std::string>(65, test::metadata_record("WM/Picture", 1, "bad")))})});
    std::string customs = R"({"__custom":{)";
    // Names c0 to c128 make 129 entries, one over the limit. Their lists are empty and the file
    // has no such names, yet they count all the same. The first entry goes without a leading
    // comma.
    for (int i = 0; i < 129; ++i) customs += (i ? ",\"c" : "\"c") + std::to_string(i) + "\":[]";
    customs += "}}";
    // One character over the limit for a value but far below the 65,536 bytes allowed for a field,
    // so the row reaches the later of the two length checks.
    const std::string long_text(4097, 'a');
    struct Row {
        const char* fact;
        // Rows point to the files instead of copying them, so the strings above must outlive the
        // table.
        const std::string* file;
        std::string edits;
        std::string error;
    };
    // Several rows fix the order of the checks. Null artwork on the read-only file gets the
    // read-only text, not the one about arrays, so the state of the file is tested before the
    // shape of the value. A read-only file has three texts, for fields, custom values and artwork.
    // Reserved names are refused in any case, as "wm/year" and "WM/PICTURE" show, and "Tempo"
    // beside "TEMPO" counts as a duplicate although JSON sees two keys.
    const std::vector<Row> rows = {
        {"not an object", &writable, "[]", "Edits must be an object"},
        {"an unknown member", &writable, R"({"fields":{}})", "Unknown ASF edit field"},
        {"values not an object", &writable, R"({"__values":null})", "__values must be an object"},
        {"custom not an object", &writable, R"({"__custom":[]})", "__custom must be an object"},
        {"a single-value key in values", &writable, R"({"year":"1","__values":{"year":["1"]}})",
         "Unknown ASF multiple-value field"},
        {"a field that is no string", &writable, R"({"title":1})", "Fields must be strings"},
        {"a field with NUL", &writable, R"({"title":"a\u0000b"})", "Invalid ASF field"},
        {"a field over 65,536 bytes", &writable, R"({"title":")" + std::string(65537, 'a') + "\"}",
         "Invalid ASF field"},
        // Over 4,096 characters the field could never be edited again.
        {"a field over 4,096 characters", &writable, R"({"album":")" + long_text + "\"}",
         "Each value must contain 1–4096 characters and no NUL"},
        {"a title of 40,000 characters", &writable,
         R"({"title":")" + std::string(40000, 't') + "\"}",
         "Each value must contain 1–4096 characters and no NUL"},
        {"bad values", &writable, R"({"__values":{"genre":"Pop"}})", "Values must be an array"},
        {"a change on a read-only file", &broadcast, R"({"title":"New"})",
         "Protected/unmodeled ASF is read only"},
        {"a scoped field", &scoped, R"({"album":"B"})",
         "Scoped/non-text native ASF values are read only"},
        {"too many customs", &writable, customs, "At most 128 custom edits are supported"},
        {"a bad custom name", &writable, R"({"__custom":{" Mood":["x"]}})",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {"a reserved custom name", &writable, R"({"__custom":{"wm/year":["x"]}})",
         "Reserved/duplicate ASF custom name"},
        {"a reserved picture name", &writable, R"({"__custom":{"WM/PICTURE":[]}})",
         "Reserved/duplicate ASF custom name"},
        {"a custom name twice", &writable, R"({"__custom":{"Tempo":["x"],"TEMPO":["y"]}})",
         "Reserved/duplicate ASF custom name"},
        {"bad custom values", &writable, R"({"__custom":{"Tempo":[""]}})",
         "Each value must contain 1–4096 characters and no NUL"},
        {"a typed custom value", &scoped, R"({"__custom":{"Level":["8"]}})",
         "Scoped/non-text native ASF values are read only"},
        {"a custom change on a read-only file", &broadcast, R"({"__custom":{"Tempo":["x"]}})",
         "ASF is read only"},
        {"artwork on a read-only file", &broadcast, R"({"__artwork":null})",
         "ASF native artwork is read only"},
        {"artwork that is no array", &writable, R"({"__artwork":{}})", "Artwork must be an array"},
        {"65 pictures", &writable,
         "{\"__artwork\":[" +
             [] {
                 // The 65 pictures are empty objects without a MIME type; the expected text is
                 // about their number, so the count is checked before a picture is read.
                 std::string list = "{}";
                 for (int i = 1; i < 65; ++i) list += ",{}";
                 return list;
             }() +
             "]}",
         "At most 64 pictures are supported"},
        {"a bad picture", &writable, R"({"__artwork":[{"mime":1}]})", "Picture MIME required"},
        {"a file of 65 pictures", &pictures, R"({"title":"x"})", "ASF exceeds 64 pictures"},
    };
    for (const Row& row : rows) {
        test::MemoryStream host;
        host.data = *row.file;
        EXPECT_EQ(outcome(run(host, json(row.edits))), row.error) << row.fact;
        // A refusal must come before the first write, which leaves the host's file as it was.
        EXPECT_EQ(writes(host), 0u) << row.fact;
    }
}

TEST(AsfEdits, RefusesAHeaderThatWouldBreakALimitBeforeWriting) {
    // File Properties, the extended object and 65,534 records: the most a header
    // holds. One more attribute is one too many.
    const std::vector<std::string> records(65534, test::extended_record("a", 0, ""));
    // The sum is 2 + 65,534 = 65,536. A one-letter name and an empty value make each record 10
    // bytes, so the limit on the count is reached with about 655 KB of records.
    test::MemoryStream host;
    host.data = test::asf_file(
        {test::file_properties(), test::attribute_object(guids::extended_content, records)});
    EXPECT_EQ(outcome(run(host, json(R"({"__custom":{"Tempo":["x"]}})"))),
              "ASF object/attribute count exceeds bounds");
    EXPECT_EQ(writes(host), 0u);
}

TEST(AsfEdits, ChecksTheLengthOfTheEditedFile) {
    test::MemoryStream host;
    host.data = two_genres();
    int lengths = 0;
    // The second length call is the editor's own, after the parse.
    host.intercept = [&lengths](std::uint64_t,
                                const test::StreamCall& call) -> std::optional<std::int64_t> {
        // The length call is counted only when the operation matches, as the left test guards the
        // increment. The host then claims to be 10 bytes short of 4 GiB while its real data stays
        // small. The new title has 12 characters, at least 24 bytes in UTF-16, so the edited file
        // would pass the limit.
        if (call.op == 3 && ++lengths == 2) return 4294967296 - 10;
        return std::nullopt;
    };
    EXPECT_EQ(outcome(run(host, json(R"({"title":"Longer title"})"))), "Edited ASF exceeds 4 GiB");
    EXPECT_EQ(writes(host), 0u);
}

TEST(AsfEdits, RefusesAHeaderThatDoesNotReadBackAsWritten) {
    test::MemoryStream host;
    host.data = test::asf_fixture("plain.wma");
    bool flushed = false;
    host.intercept = [&](std::uint64_t,
                         const test::StreamCall& call) -> std::optional<std::int64_t> {
        // After the span is written and read back, the next parse sees another byte.
        if (call.op == 5) flushed = true;
        // One flipped bit leaves the length alone, so only a comparison of the bytes can notice
        // it. The flip happens at every length call after the flush, and a second one would
        // restore the byte.
        if (flushed && call.op == 3) host.data[100] ^= 1;
        return std::nullopt;
    };
    EXPECT_EQ(outcome(run(host, json(R"({"title":"New"})"))),
              "Complete ASF header readback mismatch; do not publish staging");
}

TEST(AsfEdits, AFailingHostNeverGivesASuccess) {
    // The first request only adds values and the second only removes them, so failures are tried
    // both while the header gains and while it loses content.
    for (const char* edits :
         {R"({"title":"New title","__custom":{"Tempo":["fast"]}})", R"({"genre":""})"}) {
        test::MemoryStream clean;
        clean.data = two_genres();
        ASSERT_TRUE(run(clean, json(edits)));
        // The clean run supplies the number of calls. Later runs use the same file and request, so
        // they repeat its sequence up to the call that fails, and k reaches each call once.
        const std::size_t calls = clean.calls.size();
        for (std::size_t k = 1; k <= calls; ++k) {
            test::MemoryStream host;
            host.data = two_genres();
            host.fail_call = k;
            const Result<JsonValue> answer = run(host, json(edits));
            EXPECT_FALSE(answer) << edits << " failing call " << k;
            // The check above does not stop the test, so this guard keeps error() from being
            // called on an unexpected success. The text must be the same whichever operation
            // failed.
            if (!answer) {
                EXPECT_EQ(answer.error().message,
                          "Caller stream operation failed or was cancelled");
            }
        }
    }
}

}  // namespace
}  // namespace kelu::containers
