/*
 * Feeds raw bytes and an encoding number to the ID3 text functions and compares a printable form
 * of each result. The tests climb from single texts to terminators, value lists, borrowed byte
 * order marks and whole comment and user-text payloads. Encoding 0 is ISO-8859-1, 1 is UTF-16 with
 * a mark, 2 is big-endian UTF-16 and 3 is UTF-8; the other numbers used stand for no encoding.
 * Literals with NUL bytes need the s suffix, because a plain one would end at the first NUL when
 * made into a string.
 */
#include "kelu/id3/text.hpp"

#include <gtest/gtest.h>

#include "kelu/id3/tag_encoder.hpp"

namespace kelu::id3 {
namespace {

using namespace std::string_literals;

// The cast is unchecked, so 4 and 255, which name no encoding, reach the functions just as a stray
// byte from a frame would.
Id3TextEncoding enc(int byte) {
    return static_cast<Id3TextEncoding>(byte);
}

// A decoded text, or "error: " and the message.
std::string show(const Result<std::string>& result) {
    // The prefix keeps a failure apart from a text that decoded to nothing, which shows as the
    // empty string.
    return result ? *result : "error: " + result.error().message;
}

// Each value of a list in brackets, or "error: " and the message.
std::string show(const Result<std::vector<std::string>>& result) {
    if (!result) return "error: " + result.error().message;
    // The brackets tell one empty value, shown as [], from a list without values, which would show
    // as nothing.
    std::string out;
    for (const auto& value : *result) out += "[" + value + "]";
    return out;
}

std::string show(const Result<UserText>& result) {
    return result ? result->description + "=" + result->value : "error: " + result.error().message;
}

struct Case {
    std::string bytes;
    // Held as a number so that a row can name an encoding that does not exist and a failed check
    // can print it.
    int encoding;
    std::string expected;
};

TEST(Id3Text, DecodesEachEncodingWithItsRules) {
    // NULs are dropped from the end and kept in the middle. In encoding 1 the mark is looked for
    // before the length is checked, so a lone \xFF reports a missing mark although its length is
    // odd. 3C D8 A4 DF read little-endian is the pair D83C DFA4, in hex 10000 + F000 + 3A4 =
    // 1F3A4. Half a pair is refused, and so is ED A0 80, a surrogate written as UTF-8.
    const std::vector<Case> cases = {
        // ISO-8859-1
        {"\xE9"s, 0, "\u00E9"},
        {"abc\0\0"s, 0, "abc"},
        {"a\0b"s, 0, "a\0b"s},
        // UTF-16 with mark
        {"\xFF\xFE"
         "A\0"s,
         1, "A"},
        {"\xFE\xFF\0A"s, 1, "A"},
        {"\xFF\xFE"s, 1, ""},
        {"\xFF\xFE"
         "A\0\0\0\0\0"s,
         1, "A"},
        {""s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"\xFF"s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"A\0"s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"\xFF\xFE"
         "A"s,
         1, "error: Odd-length UTF-16 ID3 text"},
        {"\xFF\xFE\x3C\xD8\xA4\xDF"s, 1, "\U0001F3A4"},
        {"\xFF\xFE\x3C\xD8"s, 1, "error: Invalid UTF-16 ID3 text"},
        {"\xFE\xFF\xDF\xA4\0A"s, 1, "error: Invalid UTF-16 ID3 text"},
        // UTF-16 big-endian: no mark is looked for
        {"\0A"s, 2, "A"},
        {"\xFE\xFF\0A"s, 2, "\uFEFFA"},
        {""s, 2, ""},
        {"\0A\0"s, 2, "error: Odd-length UTF-16 ID3 text"},
        {"\xD8\x3C"s, 2, "error: Invalid UTF-16 ID3 text"},
        // UTF-8
        {"\xC3\xA9"s, 3, "\u00E9"},
        {"abc\0\0"s, 3, "abc"},
        {"a\0b"s, 3, "a\0b"s},
        {"\xE9"s, 3, "error: Invalid UTF-8 ID3 text"},
        {"\xED\xA0\x80"s, 3, "error: Invalid UTF-8 ID3 text"},
        // no encoding
        {"a"s, 4, "error: Unsupported ID3 text encoding"},
        {""s, 255, "error: Unsupported ID3 text encoding"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(decode_id3_text(c.bytes, enc(c.encoding))), c.expected)
            << "encoding " << c.encoding << " bytes " << testing::PrintToString(c.bytes);
    }
}

TEST(Id3Text, AnEmptyDescriptorIsTheEmptyTextInEveryEncoding) {
    // Empty input in encoding 1 is where this differs from decode_id3_text(), which reports a
    // missing mark for it. One NUL byte is not empty and still needs a mark. The encoding number
    // is checked even when there is nothing to decode.
    const std::vector<Case> cases = {
        // empty: no room for a mark, nothing to decode
        {""s, 0, ""},
        {""s, 1, ""},
        {""s, 2, ""},
        {""s, 3, ""},
        {""s, 4, "error: Unsupported ID3 text encoding"},
        {""s, 255, "error: Unsupported ID3 text encoding"},
        // any other is decoded on its own
        {"d"s, 0, "d"},
        {"\xFF\xFE"s, 1, ""},
        {"\xFF\xFE"
         "d\0"s,
         1, "d"},
        {"\xFE\xFF\0d"s, 1, "d"},
        {"d\0"s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"\xFF"s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"\0"s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"\xFF\xFE"
         "d"s,
         1, "error: Odd-length UTF-16 ID3 text"},
        {"\0d"s, 2, "d"},
        {"\0"s, 2, "error: Odd-length UTF-16 ID3 text"},
        {"d"s, 3, "d"},
        {"\xE9"s, 3, "error: Invalid UTF-8 ID3 text"},
        {" d "s, 3, " d "},  // not trimmed
        {"d"s, 4, "error: Unsupported ID3 text encoding"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(decode_descriptor(c.bytes, enc(c.encoding))), c.expected)
            << "encoding " << c.encoding << " bytes " << testing::PrintToString(c.bytes);
    }
}

TEST(Id3Text, TrimmedDecodingDropsUnicodeWhiteSpace) {
    EXPECT_EQ(show(decode_trimmed_id3_text("  word \t"s, enc(3))), "word");
    // A0 and 85 are the no-break space and the next-line character in ISO-8859-1. The NUL has to
    // go before the trimming, or it would shield 85 from it.
    EXPECT_EQ(show(decode_trimmed_id3_text("\xA0word\x85\0"s, enc(0))), "word");
    EXPECT_EQ(show(decode_trimmed_id3_text("\xFF\xFE\x00\x30 \0"s, enc(1))), "");  // U+3000
    EXPECT_EQ(show(decode_trimmed_id3_text("\xE9"s, enc(3))), "error: Invalid UTF-8 ID3 text");
}

TEST(Id3Text, EncodesForTheTagVersion) {
    // Version 4 gets UTF-8 under byte 03, version 3 gets UTF-16 under byte 01 with a little-endian
    // mark, and neither adds a terminator. An empty version 3 text keeps its mark, without which
    // decode_id3_text() would refuse it.
    EXPECT_EQ(encode_id3_text("\u00E9", 4), "\x03\xC3\xA9"s);
    EXPECT_EQ(encode_id3_text("\u00E9", 3), "\x01\xFF\xFE\xE9\0"s);
    EXPECT_EQ(encode_id3_text("", 4), "\x03"s);
    EXPECT_EQ(encode_id3_text("", 3), "\x01\xFF\xFE"s);
    EXPECT_EQ(encode_id3_text("\U0001F3A4", 3), "\x01\xFF\xFE\x3C\xD8\xA4\xDF"s);
    // Values joined with U+0000 come back as the same list.
    const std::string joined = "a\0\u00E9"s;
    for (std::uint8_t version : {3, 4}) {
        // The first byte names the encoding, so it is cut off the text and handed over on its own.
        // Version 3 thereby takes the UTF-16 path and version 4 the UTF-8 one.
        const std::string bytes = encode_id3_text(joined, version);
        EXPECT_EQ(show(split_text_values(bytes.substr(1), enc(bytes[0]))), "[a][\u00E9]");
    }
}

TEST(Id3Text, TerminatorsFollowTheEncoding) {
    // UTF-16 is searched in steps of two bytes. In 61 00 00 00 62 00 a search byte by byte would
    // stop at offset 1 and cut the a in half; the terminator is the pair at offset 2. Encoding 1
    // needs no mark here, since the bytes are split and not decoded.
    const std::vector<Case> cases = {
        {"ab\0cd"s, 0, "[ab][cd]"},
        {"ab\0"s, 3, "[ab][]"},
        {"ab\0\0"s, 7, "[ab][\0]"s},  // no encoding: one zero byte ends the text
        {"a\0\0\0b\0"s, 1, "[a\0][b\0]"s},
        {"\0a\0\0\0b"s, 2, "[\0a][\0b]"s},  // 00 00 across a code-unit boundary is no terminator
        {"ab\0"s, 2, "error: Missing text terminator"},  // an odd last byte is never a pair
        {"abc"s, 0, "error: Missing text terminator"},
        {""s, 1, "error: Missing text terminator"},
    };
    for (const auto& c : cases) {
        const auto split = split_text_terminator(c.bytes, enc(c.encoding));
        const std::string shown =
            split ? "[" + std::string(split->before) + "][" + std::string(split->after) + "]"
                  : "error: " + split.error().message;
        EXPECT_EQ(shown, c.expected) << testing::PrintToString(c.bytes);
    }
}

TEST(Id3Text, SplitsValueListsAndLendsTheMark) {
    // Values after the first borrow its mark unless they bring their own, as FE FF 00 62 does. A
    // terminator at the very end closes the last value and adds none, so one NUL after a gives [a]
    // and two give [a][]. Empty input is one empty value, and a value that does not decode fails
    // the whole list.
    const std::vector<Case> cases = {
        {"\xFF\xFE"
         "a\0\0\0b\0"s,
         1, "[a][b]"},
        {"\xFF\xFE"
         "a\0\0\0\xFE\xFF\0b"s,
         1, "[a][b]"},
        {"\xFE\xFF\0a\0\0\0b"s, 1, "[a][b]"},
        {"\xFF\xFE"
         "a\0\0\0\0\0b\0"s,
         1, "[a][][b]"},
        {"a\0\0\0"s, 1, "error: UTF-16 ID3 text requires a BOM"},
        {"\xFF\xFE"
         "a\0\0\0b"s,
         1, "error: Odd-length UTF-16 ID3 text"},
        {"\0a\0\0\0b"s, 2, "[a][b]"},
        {"\0a\0\0\0b\0\0"s, 2, "[a][b]"},
        {"\0a\0"s, 2, "error: Odd-length UTF-16 ID3 text"},
        {"a\0\0"s, 3, "[a][]"},
        {"a\0"s, 3, "[a]"},
        {""s, 3, "[]"},
        {""s, 1, "[]"},
        {"a\0\xE9"s, 3, "error: Invalid UTF-8 ID3 text"},
        {"a\0b"s, 0, "[a][b]"},
        {""s, 4, "error: Unsupported ID3 text encoding"},
        {"a\0b"s, 4, "error: Unsupported ID3 text encoding"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(split_text_values(c.bytes, enc(c.encoding))), c.expected)
            << "encoding " << c.encoding << " bytes " << testing::PrintToString(c.bytes);
    }
}

TEST(Id3Text, AtMost65537Values) {
    const std::string most(65536, '\0');  // 65537 empty values, the last one not followed
    // The 65,536 NULs close as many empty values, which makes x number 65,537, the last one
    // allowed. Another NUL in front of x makes 65,538 values and fails.
    const auto values = split_text_values(most + "x", enc(3));
    // ASSERT ends the test on failure, so the lines below do not read a value that is not there.
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), 65537u);
    EXPECT_EQ(values->back(), "x");
    EXPECT_EQ(split_text_values(most + "\0"s, enc(3))->size(), 65537u);  // the end adds none
    EXPECT_EQ(show(split_text_values(most + "\0x"s, enc(3))), "error: Too many text values");
}

TEST(Id3Text, DecodesOneValueWithABorrowedMark) {
    // The references differ in byte order, and the mark is what gets borrowed from them; their D
    // does not show up in the results.
    const std::string le =
        "\xFF\xFE"
        "D\0"s;
    const std::string be = "\xFE\xFF\0D"s;
    EXPECT_EQ(show(decode_text_value("v\0"s, enc(1), le)), "v");
    EXPECT_EQ(show(decode_text_value("\0v"s, enc(1), be)), "v");
    EXPECT_EQ(show(decode_text_value("\xFE\xFF\0v"s, enc(1), le)), "v");  // its own mark wins
    EXPECT_EQ(show(decode_text_value("v"s, enc(1), le)), "error: Odd-length UTF-16 ID3 text");
    // A reference without a mark has nothing to lend, so the value fails as it would alone.
    EXPECT_EQ(show(decode_text_value("v\0"s, enc(1), "v\0"s)),
              "error: UTF-16 ID3 text requires a BOM");
    EXPECT_EQ(show(decode_text_value("\0v"s, enc(2), le)), "v");  // only encoding 1 borrows
    // An empty value needs no mark, neither its own nor a borrowed one.
    EXPECT_EQ(show(decode_text_value(""s, enc(1), ""s)), "");
    EXPECT_EQ(show(decode_text_value(""s, enc(4), ""s)), "error: Unsupported ID3 text encoding");
    EXPECT_EQ(show(decode_text_value(" v "s, enc(0), ""s)), " v ");  // not trimmed
}

TEST(Id3Text, LendsTheReferenceMarkToAWholeList) {
    const std::string le =
        "\xFF\xFE"
        "D\0"s;
    // Alone, this list would fail for want of a mark. The reference supplies it for the first
    // value and for the one after it.
    EXPECT_EQ(show(split_text_values_with_bom("a\0\0\0b\0"s, enc(1), le)), "[a][b]");
    // 00 61 is read big-endian by the list's own mark, against the little-endian reference.
    EXPECT_EQ(show(split_text_values_with_bom("\xFE\xFF\0a"s, enc(1), le)), "[a]");
    EXPECT_EQ(show(split_text_values_with_bom("a\0"s, enc(1), "a\0"s)),
              "error: UTF-16 ID3 text requires a BOM");
    EXPECT_EQ(show(split_text_values_with_bom("a\0b"s, enc(3), le)), "[a][b]");
}

TEST(Id3Text, SplitsCommentPayloads) {
    // The parts are views into the payload.
    const std::string utf16 =
        "\x01"
        "eng"
        "\xFF\xFE\x64\0\0\0\xFF\xFE\x74\0"s;
    // The encoding byte and the language take four bytes, and the descriptor runs from there to
    // the terminator. Both parts stay undecoded and keep their marks. The payload is a named
    // string because views into a temporary would dangle.
    const auto parts = split_comment_frame(utf16);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->descriptor, "\xFF\xFE\x64\0"s);
    EXPECT_EQ(parts->text, "\xFF\xFE\x74\0"s);
    const std::string latin = "\x00xyz\0text"s;
    ASSERT_TRUE(split_comment_frame(latin));
    EXPECT_EQ(split_comment_frame(latin)->descriptor, "");
    EXPECT_EQ(split_comment_frame(latin)->text, "text");
    // The pairs of a UTF-16 scan start after the language.
    const std::string big =
        "\x02"
        "eng\0d\0\0"s;
    // From byte 4 the pairs are 00 64 and 00 00. Paired from byte 1 they would be 65 6E, 67 00 and
    // 64 00, and the terminator would be missed.
    ASSERT_TRUE(split_comment_frame(big));
    EXPECT_EQ(split_comment_frame(big)->descriptor, "\0d"s);
    // Three bytes are fewer than the four that come before the descriptor. From four bytes on, as
    // in the loop below, the complaint is the missing terminator instead.
    EXPECT_EQ(split_comment_frame("\x03"
                                  "en")
                  .error()
                  .message,
              "Truncated ID3 comment");
    for (const char* missing : {"\x03"
                                "engx",
                                "\x03"
                                "eng"}) {
        EXPECT_EQ(split_comment_frame(missing).error().message,
                  "Missing ID3 comment descriptor terminator");
    }
}

Id3Frame txxx(const std::string& body, std::uint16_t flags = 0) {
    // Version 4 can be fixed because the tests below depend on the body and the flags and not on
    // how the size is stored.
    return make_id3_frame("TXXX", body, flags, 4);
}

TEST(Id3Text, DecodesUserTextFrames) {
    // The body is the encoding byte, the description, a terminator and the value. A later NUL
    // belongs to the value, so SF NUL ZZ stays whole, but one at the end is dropped while spaces
    // are kept. An empty description has no mark to lend, so a UTF-16 value after it must bring
    // its own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x01\xFF\xFE"
         "D\0\0\0v\0"s,
         "D=v"},  // the value borrows the description's mark
        {"\x01\xFF\xFE"
         "D\0\0\0\xFE\xFF\0v"s,
         "D=v"},
        {"\x03KARAOKE_PROVIDER\0SF\0ZZ"s, "KARAOKE_PROVIDER=SF\0ZZ"s},
        {"\x03"
         "D\0 v \0"s,
         "D= v "},
        {"\x00"
         "D\0"s,
         "D="},
        {"\x03\0"s, "="},
        {"\x01\0\0v\0"s, "error: UTF-16 ID3 text requires a BOM"},  // nothing to borrow
        {""s, "error: Empty user text"},
        {"\x03"
         "D"s,
         "error: Missing text terminator"},
        {"\x05"
         "D\0v"s,
         "error: Unsupported ID3 text encoding"},
        {"\x03\xE9\0v"s, "error: Invalid UTF-8 ID3 text"},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(show(decode_user_text_frame(txxx(body))), expected)
            << testing::PrintToString(body);
    }
}

TEST(Id3Text, CollectsTxxxValuesByExactDescription) {
    // Matching goes by frame identifier and by exact case, so TIT2 and name add nothing. A frame
    // that does not decode leaves the others unharmed, and one with flags set is still read.
    const std::vector<Id3Frame> frames = {
        txxx("\x03NAME\0a\0b"s),
        make_id3_frame("TIT2", "\x03NAME\0c"s, 0, 4),
        txxx("\x03name\0d"s),
        txxx("\x03NAME"s),  // does not decode: passed over
        txxx("\x03NAME\0e"s, 0x0001),
    };
    // The first frame yields two values, split at its NUL, and the results follow the order of the
    // frames.
    EXPECT_EQ(txxx_values_by_description(frames, "NAME"),
              (std::vector<std::string>{"a", "b", "e"}));
    EXPECT_TRUE(txxx_values_by_description(frames, "OTHER").empty());
}

}  // namespace
}  // namespace kelu::id3
