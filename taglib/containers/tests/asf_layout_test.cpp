// The ASF layout: what the parser makes of real files, every structural fault
// with its message, and every read-only finding with its warning.
#include <gtest/gtest.h>

#include <algorithm>

#include "asf_builder.hpp"
#include "asf_layout.hpp"
#include "asf_parsed.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::string_literals;
using test::asf_file;
using test::asf_object;
using test::attribute_object;
using test::extended_record;
using test::file_properties;
using test::header_extension;
using test::le16;
using test::le32;
using test::le64;
using test::utf16z;
namespace guids = test::asf;

// Success becomes "ok" and failure its message, so one string comparison covers both and a wrong
// outcome prints what the parser said.
std::string outcome(const std::string& bytes) {
    const Result<AsfLayout> layout = parse_asf_bytes(bytes);
    return layout ? "ok" : layout.error().message;
}

// A file whose header holds File Properties and then the given objects.
std::string file_with(const std::vector<std::string>& more, std::string_view trailing = {}) {
    // File Properties comes first because a header without it is refused. The given objects
    // therefore start at index 1 of the parsed list, and the trailing bytes land behind the Data
    // Object.
    std::vector<std::string> children = {file_properties()};
    children.insert(children.end(), more.begin(), more.end());
    return asf_file(children, {}, trailing);
}

// The header of a file with its stored size replaced.
std::string with_header_size(std::string file, std::uint64_t size) {
    // The size is a little-endian QWORD at offset 16, right after the 16-byte GUID. The file is
    // taken by value, so the caller's string stays as it was.
    return file.replace(16, 8, le64(size));
}

TEST(AsfLayout, ReadsFilesMadeByIndependentTools) {
    for (const char* name : {"plain.wma", "meta.wma", "tagged.wma"}) {
        const std::string file = test::asf_fixture(name);
        const Result<AsfLayout> layout = parse_asf_bytes(file);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a successful parse.
        ASSERT_TRUE(layout) << name << ": " << layout.error().message;
        EXPECT_FALSE(layout->read_only) << name;
        EXPECT_TRUE(layout->warnings.empty()) << name;
        // The kept header starts at the file's first byte, its 30-byte head included; the
        // encoder's tests compare their output with these bytes.
        EXPECT_EQ(layout->header, file.substr(0, layout->header.size())) << name;
        EXPECT_EQ(layout->reserved, (std::array<std::uint8_t, 2>{1, 2}));
    }
    const Result<AsfLayout> tagged = parse_asf_bytes(test::asf_fixture("tagged.wma"));
    ASSERT_TRUE(tagged);
    // A header holds at most one Header Extension, since a second one fails the parse, so the
    // first match is the one to look into.
    const auto extension = std::ranges::find_if(tagged->objects, [](const AsfObject& object) {
        return std::holds_alternative<AsfHeaderExtension>(object.body);
    });
    ASSERT_NE(extension, tagged->objects.end());
    std::vector<AsfAttributeKind> kinds;
    for (const AsfObject& child : std::get<AsfHeaderExtension>(extension->body).children) {
        // Children with other bodies are skipped. What remains gives the attribute lists in file
        // order, and their kind tells Metadata from the Metadata Library.
        if (const auto* list = std::get_if<AsfAttributeList>(&child.body))
            kinds.push_back(list->kind);
    }
    EXPECT_EQ(kinds, (std::vector{AsfAttributeKind::Metadata, AsfAttributeKind::MetadataLibrary}));
}

TEST(AsfLayout, KeepsEveryRecordAsStored) {
    const std::string record = extended_record("Mood", 0, utf16z("calm"));
    // The last two arguments are the language index 3 and the stream number 2. Both differ from
    // zero and from each other, so a dropped or swapped field would show.
    const std::string scoped = test::metadata_record("WM/Composer", 0, utf16z("x"), 3, 2);
    const Result<AsfLayout> layout = parse_asf_bytes(
        file_with({attribute_object(guids::extended_content, {record}),
                   header_extension({attribute_object(guids::metadata_library, {scoped})})}));
    ASSERT_TRUE(layout) << layout.error().message;
    // Index 0 is the File Properties object that file_with puts in front.
    const auto& list = std::get<AsfAttributeList>(layout->objects[1].body);
    ASSERT_EQ(list.attributes.size(), 1u);
    EXPECT_EQ(list.attributes[0].name, "Mood");
    // The name is decoded and loses its terminator, while the value stays as raw bytes with its
    // terminator, because its meaning depends on the data type.
    EXPECT_EQ(list.attributes[0].value, utf16z("calm"));
    EXPECT_EQ(list.attributes[0].record, record);
    const auto& extension = std::get<AsfHeaderExtension>(layout->objects[2].body);
    const AsfAttribute& library =
        std::get<AsfAttributeList>(extension.children[0].body).attributes[0];
    // The record spans everything from its first field to the end of the value, so language and
    // stream are held twice: in these bytes and in the parsed fields below.
    EXPECT_EQ(library.record, scoped);
    EXPECT_EQ(library.language_index, 3);
    EXPECT_EQ(library.stream_number, 2);
    EXPECT_EQ(library.kind, AsfAttributeKind::MetadataLibrary);
}

TEST(AsfLayout, EachStructuralFaultFailsWithItsText) {
    // The base for the byte edits below. Its head has the GUID at 0, the size at 16, the child
    // count at 24 and the reserved bytes at 28 and 29. Exactly 50 bytes of Data Object follow the
    // header, so dropping the last byte already breaks the minimum.
    const std::string good = file_with({});
    // Put first in most of the headers below, so that a missing File Properties object is not an
    // additional fault in the row.
    const std::string fp = file_properties();
    // A record in this object is name length, name, type and value length, all lengths WORDs, then
    // the value. One closing zero unit is stripped from a name: "\0\0" leaves nothing and is
    // empty, while "a" with two zero units still has one inside. A library record instead puts
    // language, stream, name length, type and a DWORD value length ahead of the name, which is why
    // its row can end in the DWORD without storing a name.
    const std::string_view ecd = guids::extended_content;
    // The builder completes the file around these children, so a malformed child is met inside an
    // otherwise well-formed header. For a Header Extension the fixed part after the object head is
    // 16 + 2 + 4 bytes: 17 bytes end inside the WORD, 21 inside the DWORD, and a DWORD of 1 with
    // nothing behind it disagrees with the object's extent.
    const auto header_of = [](const std::vector<std::string>& children) {
        return asf_file(children);
    };
    // Each pass wraps the previous list in one more extension, so three levels put the inner
    // objects below the extension at depth 2. At least one level leaves exactly one object, which
    // front() returns.
    const auto nested = [](int levels, const std::vector<std::string>& inner) {
        std::vector<std::string> children = inner;
        for (int i = 0; i < levels; ++i) children = {header_extension(children)};
        return children.front();
    };
    // The fact names the row in a failure message; the error is the parser's complete text, so
    // rewording a message breaks its row.
    struct Row {
        const char* fact;
        std::string bytes;
        std::string error;
    };
    // Most rows carry one fault, as the parser stops at the first it meets. Rows that replace the
    // Data Object still leave at least 50 bytes behind the header: 24 + 26, or 24 + 25 and a
    // filler "x". With fewer, the extent check would answer first. Data content is a 16-byte file
    // id, a QWORD packet count and two reserved bytes, and id and count must both agree with File
    // Properties.
    const std::vector<Row> rows = {
        {"shorter than the 30-byte head", good.substr(0, 29), "failed to fill whole buffer"},
        {"a header size below 30", with_header_size(good, 29),
         "ASF header exceeds bounds or missing Data object"},
        {"fewer than 50 bytes after the header", good.substr(0, good.size() - 1),
         "ASF header exceeds bounds or missing Data object"},
        {"not the Header Object's GUID", "x" + good.substr(1), "Invalid ASF header extent"},
        {"other reserved bytes", good.substr(0, 29) + "\x03" + good.substr(30),
         "Unsupported ASF header reserved bytes"},
        {"a count that is not the children's", good.substr(0, 24) + le32(2) + good.substr(28),
         "ASF header object count mismatch"},
        {"no File Properties", asf_file({}), "Missing ASF file properties"},
        {"two File Properties", header_of({fp, fp}), "Ambiguous duplicate ASF header object"},
        {"two Header Extensions", header_of({fp, header_extension({}), header_extension({})}),
         "Ambiguous duplicate ASF header object"},
        {"File Properties of 79 bytes",
         header_of({asf_object(guids::file_properties, std::string(79, '\0'))}),
         "Unsupported ASF file properties length"},
        {"an object head cut after its GUID", header_of({fp, test::guid(guids::padding)}),
         "Truncated ASF QWORD"},
        {"an object head cut inside its GUID", header_of({fp, "abc"}), "Truncated ASF value"},
        {"an object size below 24", header_of({fp, test::guid(guids::padding) + le64(23)}),
         "Invalid ASF object size"},
        {"an object beyond the header", header_of({fp, test::guid(guids::padding) + le64(40)}),
         "Truncated ASF value"},
        {"an attribute object of 25 bytes", header_of({fp, asf_object(ecd, "x")}),
         "Truncated ASF WORD"},
        {"a record name cut off", header_of({fp, asf_object(ecd, le16(1) + le16(8) + "ab")}),
         "Truncated ASF value"},
        {"a record name of one zero unit",
         header_of({fp, attribute_object(ecd, {le16(2) + "\0\0"s + le16(0) + le16(0)})}),
         "Empty ASF attribute name"},
        {"a record name with two zero units",
         header_of({fp, attribute_object(ecd, {le16(6) + "a\0\0\0\0\0"s + le16(0) + le16(0)})}),
         "Embedded ASF text terminator"},
        {"a record name of odd length",
         header_of({fp, attribute_object(ecd, {le16(3) + "a\0\0"s + le16(0) + le16(0)})}),
         "Odd ASF UTF-16 length"},
        {"a record cut before its value length",
         header_of({fp, attribute_object(ecd, {le16(4) + "a\0\0\0"s + le16(0)})}),
         "Truncated ASF WORD"},
        {"a library record cut in its value length",
         header_of({fp, attribute_object(guids::metadata_library,
                                         {le16(0) + le16(0) + le16(4) + le16(0) + "\1\0"s})}),
         "Truncated ASF DWORD"},
        {"a value cut off",
         header_of({fp, attribute_object(ecd, {le16(4) + "a\0\0\0"s + le16(0) + le16(9) + "x"})}),
         "Truncated ASF value"},
        {"bytes after the last record",
         header_of({fp, attribute_object(ecd, {extended_record("a", 0, "") + "x"})}),
         "Unmodeled ASF attribute trailing bytes"},
        {"a Header Extension of 41 bytes",
         header_of({fp, asf_object(guids::header_extension, std::string(17, '\0'))}),
         "Truncated ASF header extension"},
        {"a Header Extension of 45 bytes",
         header_of({fp, asf_object(guids::header_extension, std::string(21, '\0'))}),
         "Truncated ASF DWORD"},
        {"a Header Extension whose data size is off",
         header_of({fp, asf_object(guids::header_extension,
                                   test::guid(guids::reserved_1) + le16(6) + le32(1))}),
         "ASF extension extent mismatch"},
        {"an object below a depth-2 Header Extension",
         header_of({fp, nested(3, {asf_object(guids::padding, "")})}),
         "ASF object bounds exceeded"},
        {"a Content Description of 25 bytes",
         header_of({fp, asf_object(guids::content_description, "x")}), "Truncated ASF WORD"},
        // Its five lengths need ten bytes; nine must not be read as if there were ten.
        {"a Content Description of 33 bytes",
         header_of({fp, asf_object(guids::content_description, std::string(9, '\0'))}),
         "Truncated ASF WORD"},
        {"a Content Description string that does not fit",
         header_of({fp, asf_object(guids::content_description,
                                   le16(4) + le16(0) + le16(0) + le16(0) + le16(0) + "ab")}),
         "Truncated ASF value"},
        {"bytes after the Content Description strings",
         header_of({fp, asf_object(guids::content_description,
                                   le16(2) + le16(0) + le16(0) + le16(0) + le16(0) + "abc")}),
         "Unmodeled ASF content description tail"},
        {"a stray byte after the last object", good + "x", "ASF trailing object bounds exceeded"},
        {"24 stray bytes after the last object", good + std::string(24, '\0'),
         "Invalid ASF trailing object extent"},
        {"another object where the Data Object belongs",
         test::header_object({file_properties()}) + asf_object(guids::padding, std::string(26, 0)),
         "ASF Data must follow Header"},
        {"a Data Object of 49 bytes",
         test::header_object({file_properties()}) + asf_object(guids::data, std::string(25, 0)) +
             "x",
         "ASF Data must follow Header"},
        {"a Data Object of another file",
         test::header_object({file_properties()}) +
             asf_object(guids::data, "another-file-id!" + le64(1) + "\x01\x01"),
         "ASF Data/File properties identity mismatch"},
        {"a Data Object of another packet count",
         test::header_object({file_properties()}) +
             asf_object(guids::data, std::string(test::test_file_id) + le64(2) + "\x01\x01"),
         "ASF Data/File properties identity mismatch"},
        {"a second Data Object", file_with({}, asf_object(guids::data, std::string(26, '\0'))),
         "Multiple ASF Data objects are unsupported"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const Row& row : rows) EXPECT_EQ(outcome(row.bytes), row.error) << row.fact;
}

TEST(AsfLayout, TheHeaderItselfIsCheckedAgainstItsBytes) {
    // The declared file size and the size passed to the parser are both 1000. No such file exists;
    // the header parser works from the bytes and the number alone.
    const std::string header = test::header_object({file_properties(1000)});
    EXPECT_TRUE(parse_asf_header(header, 1000));
    // The size stored in the head still counts the byte dropped below, so it no longer equals the
    // length of the string.
    std::string shorter = header;
    shorter.pop_back();
    EXPECT_EQ(parse_asf_header(shorter, 1000).error().message, "Invalid ASF header extent");
    // Through parse_asf_bytes a 29-byte input ends as "failed to fill whole buffer". Here the
    // bytes are already in memory, and the extent check answers instead.
    EXPECT_EQ(parse_asf_header(header.substr(0, 29), 1000).error().message,
              "Invalid ASF header extent");
    // The smallest header parses its empty children before it misses File Properties.
    EXPECT_EQ(parse_asf_header(test::header_object({}), 1000).error().message,
              "Missing ASF file properties");
}

TEST(AsfLayout, ObjectsStandAtMostTwoExtensionsDeep) {
    // Returns a list rather than one object, so that the result can go straight into file_with.
    const auto nested = [](int levels, std::vector<std::string> children) {
        for (int i = 0; i < levels; ++i) children = {header_extension(children)};
        return children;
    };
    const std::string padding = asf_object(guids::padding, "");
    EXPECT_EQ(outcome(file_with(nested(2, {padding}))), "ok");
    // The third extension itself stands at depth 2, which is allowed as long as it is empty; the
    // next line puts an object inside it and fails.
    EXPECT_EQ(outcome(file_with(nested(3, {}))), "ok");
    EXPECT_EQ(outcome(file_with(nested(3, {padding}))), "ASF object bounds exceeded");
}

TEST(AsfLayout, CountsObjectsAndAttributesTogether) {
    // Empty padding is 24 bytes, so 65,536 objects stay near 1.5 MiB and the count decides the
    // outcome, not the header's size.
    std::vector<std::string> paddings(65535, asf_object(guids::padding, ""));
    EXPECT_EQ(outcome(file_with(paddings)), "ok");  // with File Properties, 65,536 objects
    paddings.push_back(paddings.back());
    EXPECT_EQ(outcome(file_with(paddings)), "ASF object bounds exceeded");

    // 65,534 records, the object that holds them and File Properties make 65,536.
    std::vector<std::string> records(65534, extended_record("a", 0, ""));
    EXPECT_EQ(outcome(file_with({attribute_object(guids::extended_content, records)})), "ok");
    // Now 65,535 records still fit the list's WORD count, and two objects are far below the object
    // limit. Only the sum, 65,537, is too large, hence the different message.
    records.push_back(records.back());
    EXPECT_EQ(outcome(file_with({attribute_object(guids::extended_content, records)})),
              "ASF object/attribute count exceeds bounds");

    const std::string trailing_object = asf_object(guids::padding, "");
    // The objects behind the header have a count of their own. The passing case has one object in
    // the header, the Data Object and 65,535 more, 65,537 in the whole file, so the header's
    // object is not added to it.
    std::string trailing;
    for (int i = 0; i < 65535; ++i) trailing += trailing_object;
    EXPECT_EQ(outcome(file_with({}, trailing)), "ok");  // with the Data Object, 65,536
    EXPECT_EQ(outcome(file_with({}, trailing + trailing_object)),
              "ASF trailing object bounds exceeded");
}

TEST(AsfLayout, EachReadOnlyFindingAddsItsWarning) {
    const std::string protected_warning = "Protected/signed ASF is read only";
    const std::string marker_warning = "ASF markers need offset-aware review; retained read only";
    const std::string extension_warning = "Unmodeled ASF extension version; read only";
    // The payload is empty: the GUID alone is enough to raise these findings.
    const auto object = [](std::string_view guid) { return asf_object(guid, ""); };
    struct Row {
        const char* fact;
        std::string bytes;
        std::vector<std::string> warnings;
    };
    std::string stale = file_with({});
    // Skips the 30-byte head, the 24-byte head of File Properties and its 16-byte file id, which
    // lands on the declared file size. A size of 1 cannot match the real one, yet the parse goes
    // on and only warns.
    stale.replace(30 + 24 + 16, 8, le64(1));
    std::string data_reserved = file_with({});
    // With nothing behind the Data Object, the file's last byte is the second of the two Data
    // reserved bytes, both normally 1.
    data_reserved[data_reserved.size() - 1] = '\0';
    // Flags 3 sets broadcast and seekable, flags 0 clears both, and each gives the same warning.
    // Repeated findings are not merged: four protection objects give four equal lines. The last
    // row fixes the order: File Properties, then header objects, then those behind the Data
    // Object.
    const std::vector<Row> rows = {
        {"nothing", file_with({}), {}},
        {"broadcast and seekable flags",
         asf_file({file_properties(0, 3)}),
         {"Broadcast/non-seekable or unmodeled ASF flags are read only"}},
        {"a stale file size",
         stale,
         {"ASF declared file size differs from its physical size; read only"}},
        {"each protection object",
         file_with({object(guids::content_encryption), object(guids::extended_encryption),
                    object(guids::digital_signature), object(guids::advanced_encryption)}),
         {protected_warning, protected_warning, protected_warning, protected_warning}},
        {"a marker inside an extension",
         file_with({header_extension({object(guids::marker)})}),
         {marker_warning}},
        {"another extension reserved field",
         file_with({header_extension({}, guids::padding)}),
         {extension_warning}},
        {"another extension version, nested",
         file_with({header_extension({header_extension({}, guids::reserved_1, 5)})}),
         {extension_warning}},
        {"other Data reserved bytes",
         data_reserved,
         {"Unmodeled ASF Data reserved bytes; read only"}},
        {"a marker and a signature after the Data Object",
         file_with({}, object(guids::marker) + object(guids::digital_signature)),
         {marker_warning, protected_warning}},
        {"the findings in the order they are made",
         asf_file({file_properties(0, 0), object(guids::marker)}, {},
                  object(guids::content_encryption)),
         {"Broadcast/non-seekable or unmodeled ASF flags are read only", marker_warning,
          protected_warning}},
    };
    for (const Row& row : rows) {
        const Result<AsfLayout> layout = parse_asf_bytes(row.bytes);
        // These findings do not stop the parse: a layout comes back and can still be read.
        ASSERT_TRUE(layout) << row.fact << ": " << layout.error().message;
        // Comparing whole vectors checks the text, the number and the order of the warnings.
        EXPECT_EQ(layout->warnings, row.warnings) << row.fact;
        // The flag and the list go together: read_only is set exactly when there is at least one
        // warning.
        EXPECT_EQ(layout->read_only, !row.warnings.empty()) << row.fact;
    }
}

TEST(AsfLayout, ReadsOnlyTheHeadsOfTheObjectsBehindTheHeader) {
    test::MemoryStream host;
    // The 100,000 payload bytes are far more than all the heads together, so reading them would
    // show up clearly in the sum.
    host.data = file_with({}, asf_object(guids::padding, std::string(100000, 'p')));
    ASSERT_TRUE(parse_asf(host.stream(false)));
    // Adds up the answers of the recorded calls with op 0, which are the byte counts the reads
    // returned. Seeks and other calls do not count.
    std::uint64_t read = 0;
    for (const test::StreamCall& call : host.calls) {
        if (call.op == 0) read += static_cast<std::uint64_t>(call.answer);
    }
    const std::size_t header = 30 + file_properties().size();
    // The whole header, the Data Object's head and its 26 fixed bytes, then the head of the
    // padding. Equality also means that no byte was read twice: the 30-byte head is not fetched
    // again with the rest of the header.
    EXPECT_EQ(read, header + 24 + 26 + 24);
}

}  // namespace
}  // namespace kelu::containers
