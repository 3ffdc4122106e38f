/*
 * Pins down the text helpers byte by byte: UTF-8 checking and repair, UTF-16 and Latin-1
 * conversion, whitespace, code point cuts, diagnostic quoting and ASCII case. The tests share no
 * state, so their order does not matter. The UTF-8 and UTF-16 tests run from tables, where an
 * empty optional means valid text in the first and refused input in the second. Literals with NUL
 * bytes carry an explicit length or the s suffix, since a plain C string would end at the first
 * NUL.
 */
#include "kelu/text.hpp"

#include <gtest/gtest.h>

namespace kelu {
namespace {

struct Utf8Case {
    std::string bytes;
    // Where the first error starts; empty for valid text, whose length and incomplete columns are
    // then not compared.
    std::optional<std::size_t> index;
    // Bytes in the bad sequence, or 0 when the text ends inside a character.
    std::size_t length;
    bool incomplete;
    // Each error leaves one U+FFFD: E2 82 before x is a single error of 2 bytes and gives one
    // mark, while ED A0 80 fails byte by byte and gives three.
    std::string lossy;
};

TEST(Utf8, ValidationAndLossyDecodingAgree) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Utf8Case> cases = {
        {"plain", std::nullopt, 0, false, "plain"},
        {"caf\xC3\xA9", std::nullopt, 0, false, "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         1, 1, false, "a" + fffd + "b"},
        {"\xC0\x80", 0, 1, false, fffd + fffd},
        {"\xED\xA0\x80", 0, 1, false, fffd + fffd + fffd},             // surrogate
        {"\xE2\x82x", 0, 2, false, fffd + "x"},                        // cut 3-byte sequence
        {"ab\xE2\x82", 2, 0, true, "ab" + fffd},                       // ends inside a character
        {"\xF4\x90\x80\x80", 0, 1, false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x8E\xA4", std::nullopt, 0, false, "\xF0\x9F\x8E\xA4"},
    };
    for (const auto& c : cases) {
        const auto error = find_utf8_error(c.bytes);
        // A mismatch ends the test here, so *c.index is read below only when it holds a value.
        ASSERT_EQ(error.has_value(), c.index.has_value()) << c.bytes;
        if (error) {
            EXPECT_EQ(error->index, *c.index) << c.bytes;
            EXPECT_EQ(error->length, c.length) << c.bytes;
            EXPECT_EQ(error->incomplete, c.incomplete) << c.bytes;
        }
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
    }
}

TEST(Utf8, ErrorTexts) {
    EXPECT_EQ(utf8_error_text({3, 2, false}), "invalid utf-8 sequence of 2 bytes from index 3");
    // The text of an incomplete error names no length, so the 0 does not show.
    EXPECT_EQ(utf8_error_text({7, 0, true}), "incomplete utf-8 byte sequence from index 7");
}

TEST(Utf8, CodePointsRoundTrip) {
    // These take 1, 1, 2, 3 and 4 bytes in UTF-8; NUL must still append its one byte.
    for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u3000', U'\U0001F3A4'}) {
        std::string text;
        append_utf8(text, cp);
        std::size_t pos = 0;
        EXPECT_EQ(next_code_point(text, pos), cp);
        EXPECT_EQ(pos, text.size());
    }
}

TEST(Whitespace, TrimsTheUnicodeSetOnly) {
    EXPECT_EQ(trim_unicode_whitespace("\t\u00A0 k1 \u3000\n"), "k1");
    EXPECT_EQ(trim_unicode_whitespace("\u200B x"),
              "\u200B x");  // zero-width space is no white space
    EXPECT_EQ(trim_unicode_whitespace(" \u2028 "), "");
    EXPECT_TRUE(is_unicode_whitespace(0x85));
    EXPECT_FALSE(is_unicode_whitespace(0x180E));
}

struct Utf16Case {
    std::string bytes;  // little-endian code units
    std::optional<std::string> text;
};

TEST(Utf16, DecodesBothOrdersAndRefusesUnpairedSurrogates) {
    using namespace std::string_literals;
    // In the pair below, 3C D8 and A4 DF read as D83C and DFA4, which give 0x10000 + (0x3C << 10)
    // + 0x3A4 = 0x1F3A4.
    const std::vector<Utf16Case> cases = {
        {""s, ""s},
        {"A\0"s, "A"s},
        {"\xE9\0"s, "\u00E9"s},
        {"\0\0"s, "\0"s},
        {"\x3C\xD8\xA4\xDF"s, "\U0001F3A4"s},  // surrogate pair
        {"A"s, std::nullopt},                  // odd length
        {"A\0B"s, std::nullopt},
        {"\x3C\xD8"s, std::nullopt},  // high surrogate at the end
        {"\x3C\xD8"
         "A\0"s,
         std::nullopt},                       // high surrogate before a plain unit
        {"\x3C\xD8\x3C\xD8"s, std::nullopt},  // two high surrogates
        {"\xA4\xDF"s, std::nullopt},          // lone low surrogate
    };
    for (const auto& c : cases) {
        std::string big = c.bytes;
        // Swapping each pair gives the big-endian form. The bound leaves the last byte of an
        // odd-length input in place, so A 00 B becomes 00 A B and must still be refused.
        for (std::size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
        EXPECT_EQ(decode_utf16(c.bytes, Utf16Order::LittleEndian), c.text) << c.bytes;
        EXPECT_EQ(decode_utf16(big, Utf16Order::BigEndian), c.text) << c.bytes;
    }
}

TEST(Utf16, EncodesWhatItDecodes) {
    const std::string text = "a\u00E9\u3000\U0001F3A4";
    for (auto order : {Utf16Order::LittleEndian, Utf16Order::BigEndian}) {
        std::string bytes;
        append_utf16(bytes, text, order);
        // Three characters take one unit each and U+1F3A4 takes two: 5 units, 10 bytes. A byte
        // order mark would make it 12.
        EXPECT_EQ(bytes.size(), 10u);
        EXPECT_EQ(decode_utf16(bytes, order), text);
    }
    std::string big;
    append_utf16(big, "A", Utf16Order::BigEndian);
    EXPECT_EQ(big, std::string("\0A", 2));
}

TEST(Latin1, EveryByteIsItsOwnCodePoint) {
    EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\u00E9");
    // 00 and 7F stay single bytes while 80 and FF take two each, so 4 bytes become 6.
    EXPECT_EQ(latin1_to_utf8(std::string("\0\x7F\x80\xFF", 4)),
              std::string("\0\x7F\u0080\u00FF", 6));
    EXPECT_EQ(utf8_to_latin1(std::string("\0\x7F\u0080\u00FF", 6)),
              std::string("\0\x7F\x80\xFF", 4));
    EXPECT_EQ(utf8_to_latin1("\u0100"), std::nullopt);
    EXPECT_EQ(utf8_to_latin1("\xE9"), std::nullopt);  // not UTF-8
}

TEST(CodePoints, CountsAndCutsWholeCharacters) {
    const std::string text = "a\u00E9\u20AC\U0001F600";  // 1 + 2 + 3 + 4 bytes
    EXPECT_EQ(count_code_points(text), 4u);
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(first_code_points(text, 0), "");
    EXPECT_EQ(first_code_points(text, 2), "a\u00E9");
    EXPECT_EQ(first_code_points(text, 3), "a\u00E9\u20AC");
    EXPECT_EQ(first_code_points(text, 4), text);
    EXPECT_EQ(first_code_points(text, 9), text);
}

TEST(Diagnostic, QuotesAndEscapes) {
    EXPECT_EQ(quote_diagnostic("--out is required"), "\"--out is required\"");
    EXPECT_EQ(quote_diagnostic("a\\b\"c\nd\re\tf\x01g"), "\"a\\\\b\\\"c\\nd\\re\\tf\\u{1}g\"");
    EXPECT_EQ(quote_diagnostic(std::string_view("a\0b\x7F", 4)), "\"a\\0b\\u{7f}\"");
    // C1 controls and the line and paragraph separators would break the line too.
    EXPECT_EQ(quote_diagnostic("\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9|\xC2\xA0\xC3\xA9"),
              "\"\\u{85}|\\u{2028}|\\u{2029}|\xC2\xA0\xC3\xA9\"");
}

TEST(Whitespace, SplitsAtRunsOfTheUnicodeSet) {
    using Pieces = std::vector<std::string_view>;
    // The parentheses around the braces keep their commas from splitting the macro's arguments.
    // Whitespace at either end must make no empty piece.
    EXPECT_EQ(split_unicode_whitespace("  QXT \u00A0profile=generic\t\u3000x=1 "),
              (Pieces{"QXT", "profile=generic", "x=1"}));
    EXPECT_EQ(split_unicode_whitespace("a\u200Bb"), (Pieces{"a\u200Bb"}));
    EXPECT_TRUE(split_unicode_whitespace(" \u2028 ").empty());
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
    EXPECT_TRUE(equal_ignoring_ascii_case("Cover Art (FRONT)", "cover art (front)"));
    EXPECT_FALSE(equal_ignoring_ascii_case("Title", "Titles"));
    // The last bytes, 89 and A9, differ only in bit 0x20, as ASCII cases do, so a fold without a
    // letter check would join them.
    EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é stay apart
    EXPECT_FALSE(equal_ignoring_ascii_case("@", "`"));                // one bit apart, no letters
    EXPECT_EQ(ascii_lowercase("MP+ OggS \xC3\x89"), "mp+ oggs \xC3\x89");
    EXPECT_EQ(ascii_lowercase("Karaoke_PROVIDER"), "karaoke_provider");
}

}  // namespace
}  // namespace kelu
