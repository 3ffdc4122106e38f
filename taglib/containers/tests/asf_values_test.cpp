// ASF texts and typed values: the strict UTF-16LE decoder, the text form of
// each data type, picture strings and the name comparison.
#include <gtest/gtest.h>

#include "asf_builder.hpp"
#include "asf_values.hpp"

namespace kelu::containers {
namespace {

using namespace std::string_literals;

// Folds a Result into one string, so a table needs a single column for both a text and an error.
// The "error: " prefix keeps a message apart from an equal text, and a value that is no string
// gives "ok".
template <class T>
std::string outcome(const Result<T>& result) {
    if (!result) return "error: " + result.error().message;
    // This has to be decided at compile time: for another T the returned value need not convert to
    // a string, and the function would not compile.
    if constexpr (std::is_same_v<T, std::string>) return *result;
    return "ok";
}

TEST(AsfValues, DecodesUtf16Strictly) {
    // Inputs with zero bytes need the s suffix, since a plain literal would end at its first zero.
    struct Row {
        const char* fact;
        std::string bytes;
        std::string text;
    };
    // Units are little-endian: 3D D8 00 DE is the pair D83D DE00, which is U+1F600 and takes four
    // UTF-8 bytes. One terminator at the end is optional and dropped. A second one is an error, as
    // is a zero unit with text after it.
    const std::vector<Row> rows = {
        {"no bytes", "", ""},
        {"one terminator", "\0\0"s, ""},
        {"a terminated text", test::utf16z("Ab"), "Ab"},
        {"an unterminated text", "A\0b\0"s, "Ab"},
        {"a surrogate pair", "\x3D\xD8\x00\xDE\0\0"s, "\xF0\x9F\x98\x80"},
        {"an odd length", "A\0b"s, "error: Odd ASF UTF-16 length"},
        {"two terminators", "A\0\0\0\0\0"s, "error: Embedded ASF text terminator"},
        {"a zero unit inside", "A\0\0\0B\0"s, "error: Embedded ASF text terminator"},
        {"a lone high surrogate", "\x3D\xD8"s, "error: Invalid ASF UTF-16"},
        {"a lone low surrogate", "\x00\xDE\0\0"s, "error: Invalid ASF UTF-16"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(decode_asf_utf16(row.bytes)), row.text) << row.fact;
}

TEST(AsfValues, WritesOneTerminator) {
    // An empty text still takes two bytes, the terminator.
    EXPECT_EQ(encode_asf_utf16z(""), "\0\0"s);
    EXPECT_EQ(encode_asf_utf16z("x\xF0\x9F\x98\x80"), "x\0\x3D\xD8\x00\xDE\0\0"s);
}

TEST(AsfValues, GivesEachDataTypeItsText) {
    using enum AsfAttributeKind;
    // The kind belongs to the input because the width of a BOOL depends on the object that holds
    // the attribute.
    struct Row {
        std::uint16_t type;
        AsfAttributeKind kind;
        std::string value;
        std::string text;
    };
    const std::string invalid = "error: Non-text/invalid typed ASF value";
    // A value must have exactly the width of its type: 4 bytes for type 3, 8 for type 4, 2 for
    // type 5. A BOOL takes 4 bytes in the extended object and 2 elsewhere. Any set byte makes it
    // "1": the bytes 0 0 0 1 do not spell the number 1 in little-endian order. The largest values
    // show that numbers are read as unsigned.
    const std::vector<Row> rows = {
        {0, Metadata, test::utf16z("x"), "x"},
        {1, ExtendedContentDescription, "ab", invalid},
        {2, ExtendedContentDescription, "\0\0\0\1"s, "1"},
        {2, ExtendedContentDescription, "\0\0\0\0"s, "0"},
        {2, ExtendedContentDescription, "\1\0"s, invalid},
        {2, Metadata, "\1\0"s, "1"},
        {2, MetadataLibrary, "\0\0\0\1"s, invalid},  // a 4-byte BOOL outside the extended object
        {3, Metadata, test::le32(4294967295), "4294967295"},
        {3, Metadata, test::le16(5), invalid},
        {4, MetadataLibrary, test::le64(18446744073709551615u), "18446744073709551615"},
        {5, ExtendedContentDescription, test::le16(65535), "65535"},
        {5, ExtendedContentDescription, test::le32(1), invalid},
        {6, MetadataLibrary, std::string(16, 'g'), invalid},
        {7, MetadataLibrary, "", invalid},
    };
    for (const Row& row : rows) {
        AsfAttribute attribute;
        attribute.data_type = row.type;
        attribute.kind = row.kind;
        attribute.value = row.value;
        EXPECT_EQ(outcome(asf_value_text(attribute)), row.text) << "type " << row.type;
    }
}

TEST(AsfValues, ReadsQwordsAndPictureStrings) {
    // The leading byte puts the number at position 1, and a value above 32 bits shows that the
    // upper half is read too.
    EXPECT_EQ(read_asf_qword("x" + test::le64(1ull << 40), 1).value(), 1ull << 40);
    // Eight bytes read from position 1 leave seven, one too few.
    EXPECT_EQ(read_asf_qword(std::string(8, 0), 1).error().message, "Truncated ASF QWORD");
    // A position behind the end must be refused as well; an unsigned size minus position would
    // wrap around to a huge remainder.
    EXPECT_EQ(read_asf_qword("", 9).error().message, "Truncated ASF QWORD");

    // The "?" makes the strings start at an odd position, so units cannot be assumed to be
    // aligned.
    const std::string bytes = "?" + test::utf16z("image/png") + test::utf16z("");
    const auto mime = read_asf_picture_string(bytes, 1);
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->first, "image/png");
    // The second member is the position behind the terminator, here 1 + 20 = 21, and reading goes
    // on from there. The empty description takes two more bytes and ends at 23, the size of the
    // whole input.
    const auto empty = read_asf_picture_string(bytes, mime->second);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->first, "");
    EXPECT_EQ(empty->second, bytes.size());
    // Units are counted from the position: a zero byte pair across two units is none.
    EXPECT_EQ(read_asf_picture_string("a\0\0b"s, 0).error().message,
              "Truncated ASF picture string");
    EXPECT_EQ(read_asf_picture_string("a\0b"s, 0).error().message, "Truncated ASF picture string");
    // The string is terminated, so its end is found; the lone surrogate then fails in the decoder.
    EXPECT_EQ(read_asf_picture_string("\x3D\xD8\0\0"s, 0).error().message, "Invalid ASF UTF-16");
}

TEST(AsfValues, ComparesNamesAfterFullLowerCasing) {
    EXPECT_TRUE(asf_names_equal("WM/Genre", "wm/GENRE"));
    EXPECT_TRUE(asf_names_equal("ÄRGER", "ärger"));
    // The Kelvin sign lower-cases to an ASCII k.
    EXPECT_TRUE(
        asf_names_equal("\xE2\x84\xAA"
                        "ey",
                        "KEY"));
    // A capital I with a dot becomes two characters, i and a combining dot.
    EXPECT_TRUE(asf_names_equal("\xC4\xB0", "i\xCC\x87"));
    // The combining dot is part of the lower-cased name, so a plain i is a different name.
    EXPECT_FALSE(asf_names_equal("\xC4\xB0", "i"));
    // A final sigma differs from one inside a word.
    EXPECT_TRUE(asf_names_equal("\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"));
    // A shared beginning is not enough.
    EXPECT_FALSE(asf_names_equal("WM/Genre", "WM/Genres"));
    // The matcher holds one name for many comparisons and must agree with asf_names_equal. Its own
    // name is given in capitals here, so both sides have to be lower-cased.
    const AsfNameMatcher matcher("KEY");
    EXPECT_TRUE(
        matcher.matches("\xE2\x84\xAA"
                        "ey"));
    EXPECT_TRUE(matcher.matches("kEy"));
    EXPECT_FALSE(matcher.matches("keys"));
}

}  // namespace
}  // namespace kelu::containers
