// The Header Object written back: byte for byte for every parsed file, new
// records and objects where they belong, and every limit with its text.
#include <gtest/gtest.h>

#include "asf_builder.hpp"
#include "asf_encoding.hpp"
#include "asf_guids.hpp"
#include "asf_layout.hpp"
#include "asf_parsed.hpp"
#include "asf_tree.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::string_literals;
namespace guids = test::asf;

// A failed encode comes back as text starting with "error: ", so a comparison with header bytes
// shows the encoder's message in the test output and never dereferences an empty result.
std::string encoded(const AsfLayout& layout) {
    const Result<std::string> bytes = encode_asf_header(layout.objects, layout.reserved);
    return bytes ? *bytes : "error: " + bytes.error().message;
}

TEST(AsfEncoding, WritesEveryParsedHeaderBackByteForByte) {
    for (const char* name : {"plain.wma", "meta.wma", "tagged.wma", "broadcast.wma"}) {
        // The layout keeps the header's own bytes next to the object tree. The encoder gets the
        // tree and the two reserved bytes, so equality means the tree lost nothing that the file
        // stored.
        const AsfLayout layout = parsed_asf(test::asf_fixture(name));
        EXPECT_EQ(encoded(layout), layout.header) << name;
    }
    // Records and strings as odd as the parser takes them: an unterminated
    // name, a scoped library value, a terminator-less title, nested extensions.
    const std::string odd = test::asf_file(
        {test::file_properties(), test::content_description("T\0"s, "", "\0\0"s, "", "5\0"s),
         test::asf_object(guids::extended_content, test::le16(1) + test::le16(2) + "a\0"s +
                                                       test::le16(1) + test::le16(3) + "xyz"),
         test::header_extension(
             {test::attribute_object(guids::metadata_library,
                                     {test::metadata_record("n", 4, test::le64(9), 7, 3)}),
              test::header_extension({}, guids::padding, 1)}),
         test::asf_object(guids::padding, "keep")});
    // The name "a" above is stored in 2 bytes. Built anew from its text it would take 4,
    // terminator included, so the comparison below holds only if the encoder writes a parsed
    // record as it was stored.
    const AsfLayout layout = parsed_asf(odd);
    EXPECT_EQ(encoded(layout), layout.header);
}

TEST(AsfEncoding, BuildsTheRecordOfANewAttribute) {
    // Data type 0 takes its value as finished bytes: the caller supplies the UTF-16 text with its
    // terminator, while the name is passed as plain text and converted by the encoder.
    const auto mood = encode_asf_attribute("Mood", 0, test::utf16z("x"),
                                           AsfAttributeKind::ExtendedContentDescription);
    ASSERT_TRUE(mood);
    // Spelled out by hand: name length 10 = (4 + 1) * 2, the name, type 0, value length 4, then
    // "x" and its terminator. The next line holds the test builder to the same bytes.
    EXPECT_EQ(mood->record, "\x0A\x00"s + test::utf16z("Mood") + "\0\0\x04\0x\0\0\0"s);
    EXPECT_EQ(mood->record, test::extended_record("Mood", 0, test::utf16z("x")));
    const auto library = encode_asf_attribute("Mood", 1, "abc", AsfAttributeKind::MetadataLibrary);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->record, test::metadata_record("Mood", 1, "abc"));
    EXPECT_EQ(library->name, "Mood");
    EXPECT_EQ(library->value, "abc");
    EXPECT_EQ(library->data_type, 1);
    EXPECT_EQ(library->kind, AsfAttributeKind::MetadataLibrary);

    const std::string long_name(32766, 'n');  // 65,534 bytes with its terminator
    EXPECT_TRUE(encode_asf_attribute(long_name, 0, "", AsfAttributeKind::MetadataLibrary));
    // One more character makes (32,767 + 1) * 2 = 65,536 bytes, one past what a WORD can hold.
    // Name lengths are even, so 65,534 is the largest that fits.
    EXPECT_EQ(encode_asf_attribute(long_name + "n", 0, "", AsfAttributeKind::MetadataLibrary)
                  .error()
                  .message,
              "ASF name exceeds WORD length");
    EXPECT_TRUE(encode_asf_attribute("n", 1, std::string(65535, 'v'),
                                     AsfAttributeKind::ExtendedContentDescription));
    // An extended-content record stores its value length in a WORD, so 65,536 bytes are refused
    // here. The same value passes below as a library record, whose length field is a DWORD.
    EXPECT_EQ(encode_asf_attribute("n", 1, std::string(65536, 'v'),
                                   AsfAttributeKind::ExtendedContentDescription)
                  .error()
                  .message,
              "ASF value needs metadata-library storage");
    EXPECT_TRUE(
        encode_asf_attribute("n", 1, std::string(65536, 'v'), AsfAttributeKind::MetadataLibrary));
}

TEST(AsfEncoding, PlacesNewAttributesInTheObjectsThatHoldTheirKind) {
    AsfLayout layout = parsed_asf(test::asf_fixture("plain.wma"));
    // Counted before anything is added, so the size check below can tell a new top-level object
    // from a list that grew inside an existing one.
    const std::size_t children = layout.objects.size();
    append_asf_attribute(layout.objects,
                         *encode_asf_attribute("A", 0, "", AsfAttributeKind::MetadataLibrary));
    append_asf_attribute(
        layout.objects,
        *encode_asf_attribute("B", 0, "", AsfAttributeKind::ExtendedContentDescription));
    append_asf_attribute(layout.objects,
                         *encode_asf_attribute("C", 0, "", AsfAttributeKind::MetadataLibrary));
    // ffmpeg's file has an (empty) Header Extension already; the library goes into it.
    ASSERT_EQ(layout.objects.size(), children + 1);
    // One object was added and it is the last, so it must be the list made for "B"; "A" and "C"
    // added nothing at the top level.
    EXPECT_EQ(layout.objects.back().guid, asf_extended_content_description_guid);
    std::vector<std::string> names;
    for (const AsfAttribute& attribute : flatten_asf_attributes(layout.objects))
        names.push_back(attribute.name);
    // Flattening follows the tree, not the order of the calls: the Header Extension stands before
    // the new list, so "C" comes ahead of "B" although it was appended later.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "B"}));

    // Encoded and parsed again, the header holds the new objects and one more child.
    const Result<std::string> header = encode_asf_header(layout.objects, layout.reserved);
    ASSERT_TRUE(header);
    const std::string file = test::asf_fixture("plain.wma");
    // Appending changed the object tree but not layout.header, whose size is still that of the old
    // header and so marks where the rest of the file begins.
    const AsfLayout again = parsed_asf(*header + file.substr(layout.header.size()));
    EXPECT_EQ(again.objects, layout.objects);
}

TEST(AsfEncoding, MakesAHeaderExtensionWhenThereIsNone) {
    AsfLayout layout = parsed_asf(test::asf_file({test::file_properties()}));
    append_asf_attribute(layout.objects,
                         *encode_asf_attribute("A", 0, "", AsfAttributeKind::MetadataLibrary));
    const std::string library =
        test::attribute_object(guids::metadata_library, {test::metadata_record("A", 0, "")});
    // Skipping the 30-byte head leaves the File Properties object, the header's single child. The
    // expected header puts the new extension after it.
    const std::string properties = layout.header.substr(30);
    EXPECT_EQ(encoded(layout),
              test::header_object({properties, test::header_extension({library})}));
}

// The encoder adds a 24-byte object head, so an object made here takes content_bytes + 24 bytes in
// the header.
AsfObject raw_object(std::size_t content_bytes) {
    return AsfObject{guid_from_bytes(test::guid(guids::padding)),
                     AsfRawBody{std::string(content_bytes, 'r')}};
}

TEST(AsfEncoding, EachLimitFailsWithItsText) {
    // Children of 16,777,186 bytes make a Header Object of exactly 16 MiB.
    std::vector<AsfObject> objects = {raw_object(16777186 - 24)};
    EXPECT_EQ(encode_asf_header(objects, {1, 2})->size(), 16777216u);
    std::string& content = std::get<AsfRawBody>(objects[0].body).content;
    content.push_back('r');
    EXPECT_EQ(encode_asf_header(objects, {1, 2}).error().message, "ASF header exceeds 16 MiB");
    // The content is now 16,777,162 + 1 + 30 bytes; with its 24-byte head that is 16,777,217, one
    // over the limit without the Header Object's head.
    content.append(30, 'r');  // the list alone now passes 16 MiB
    EXPECT_EQ(encode_asf_objects(objects).error().message, "ASF header exceeds 16 MiB");

    AsfContentDescription description;
    // The strings are raw bytes here, so an odd length is accepted and the WORD limit can be met
    // exactly.
    description.strings[asf_rating] = std::string(65535, 'c');
    objects = {AsfObject{asf_content_description_guid, description}};
    EXPECT_TRUE(encode_asf_objects(objects));
    std::get<AsfContentDescription>(objects[0].body).strings[asf_rating] += "c";
    EXPECT_EQ(encode_asf_objects(objects).error().message,
              "ASF content string exceeds WORD length");

    const AsfAttribute attribute =
        *encode_asf_attribute("a", 0, "", AsfAttributeKind::ExtendedContentDescription);
    // The list's record count is a WORD too. Each record is 10 bytes, about 640 KiB in all, so the
    // 16 MiB limit cannot answer first.
    AsfAttributeList list{AsfAttributeKind::ExtendedContentDescription,
                          std::vector<AsfAttribute>(65535, attribute)};
    objects = {AsfObject{asf_extended_content_description_guid, list}};
    EXPECT_TRUE(encode_asf_objects(objects));
    std::get<AsfAttributeList>(objects[0].body).attributes.push_back(attribute);
    EXPECT_EQ(encode_asf_objects(objects).error().message, "Too many ASF attributes");

    // 65,535 attributes and their object are 65,536; one more object is too many.
    std::get<AsfAttributeList>(objects[0].body).attributes.pop_back();
    // This bound covers the whole header, unlike the per-list count above: 65,536 passes, and the
    // empty raw object makes it 65,537.
    EXPECT_TRUE(encode_asf_header(objects, {1, 2}));
    objects.push_back(raw_object(0));
    EXPECT_EQ(encode_asf_header(objects, {1, 2}).error().message,
              "ASF object/attribute count exceeds bounds");
}

}  // namespace
}  // namespace kelu::containers
