/*
 * Tests the scalar layer of QXT in both directions and fixes its exact texts. On the way out, a
 * value passes through format_scalar or format_number, and needs_quoting and quote_string settle
 * whether and how a string is quoted. On the way in, split_cells cuts a row, parse_cell turns one
 * token into a cell that may be a marker, and cell_to_value turns that cell into JSON. The tests
 * share no state, so they can run in any order. Errors are compared as whole messages, so
 * rewording one in the code breaks a test here.
 */
#include "scalar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cell_lexer.hpp"
#include "kelu/text.hpp"
#include "qxt_test_support.hpp"

namespace kelu::qxt {
namespace {

using testing::typed;

// The word null may stand bare because the null token is "-", and "1." may because it is no
// number. In the second list, "01", "+1" and ".5" are quoted although read_token gives "01" and
// "+1" back as strings: numeric lookalikes are quoted as well as real numbers.
TEST(QxtScalar, TextsStandBareOnlyWhenTheyReadBackAsThemselves) {
    const std::vector<std::string> bare = {"a",  "x y", "null", "True", "1.",  "--",
                                           "^{", "a=b", "a#b",  "\x7F", "a:b", "[x]y"};
    for (const auto& text : bare) EXPECT_FALSE(needs_quoting(text)) << text;
    // The call names no separator, so both the comma and the pipe force quotes here. A colon does
    // not: "a:b" is in the bare list, and format_scalar quotes it only when given ':' as its
    // separator.
    const std::vector<std::string> quoted = {
        "",    "-",    "~",    "^",    "true",      "false",     "^{}",          "^{a,b}",
        "0",   "-1",   "1e5",  "01",   "+1",        ".5",        "-.5",          " a",
        "a ",  "#a",   ".a",   "@a",   "a[1]: b",   "[x] :",     "[x]\xC2\xA0:", "a,b",
        "a|b", "a\"b", "a\\b", "a\tb", "a\xC2\x85", "a\xC2\xA0", "\xEF\xBB\xBF", "\xE2\x80\xA8"};
    for (const auto& text : quoted) EXPECT_TRUE(needs_quoting(text)) << text;
}

TEST(QxtScalar, PatternsMatchAsWritten) {
    EXPECT_TRUE(is_identifier("_a9"));
    EXPECT_FALSE(is_identifier("9a"));
    EXPECT_FALSE(is_identifier("a\n"));  // "$" only at the very end
    for (const auto* number : {"0", "-0", "12", "1.5", "-1.5e+3", "2E-7", "0.0"}) {
        EXPECT_TRUE(is_number_token(number)) << number;
    }
    for (const auto* text : {"", "-", "01", "1.", ".5", "1e", "1e+", "+1", "1.5\n", "1x"}) {
        EXPECT_FALSE(is_number_token(text)) << text;
    }
    // The colon must follow a closing bracket with nothing but blanks between them. Here "]", a
    // space and a tab lead to ":", while in "[a] b:" the letter b breaks the link and in "[a :" no
    // bracket closes.
    EXPECT_TRUE(has_key_colon("x [a[b] \t:"));
    EXPECT_FALSE(has_key_colon("[a] b:"));
    EXPECT_FALSE(has_key_colon("[a :"));
    // A lookalike has a sign, a dot or a surplus zero in front of digits and is not itself a valid
    // number, so "05" counts but "0" and "0.5" do not. "+" and "-." fail because no digit follows.
    for (const auto* text : {"+1", "-.5", ".5", "05"}) EXPECT_TRUE(is_numeric_lookalike(text));
    for (const auto* text : {"+", "-.", "0", "0.5", "a1"}) EXPECT_FALSE(is_numeric_lookalike(text));
}

TEST(QxtScalar, PatternsStayLinearOnLongTexts) {
    // Backtracking engines recurse per character here; these must simply answer.
    const std::string brackets(8 << 20, '[');
    // Each of the 8,388,608 brackets could open a match, so a search that starts afresh at every
    // one would take quadratic time.
    EXPECT_FALSE(has_key_colon(brackets));
    EXPECT_TRUE(needs_quoting(brackets + "]:"));
    std::string digits(8 << 20, '7');
    EXPECT_TRUE(is_number_token(digits));
    // The single letter at the end changes the answer only after the whole run of digits has been
    // read, which is the worst place for a matcher that backs up and retries.
    digits += 'x';
    EXPECT_FALSE(is_number_token(digits));
    EXPECT_FALSE(is_identifier("1" + brackets));
}

TEST(QxtScalar, QuotingEscapesOnlyWhatMustBeEscaped) {
    EXPECT_EQ(quote_string(""), "\"\"");
    EXPECT_EQ(quote_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quote_string("\b\t\n\f\r\x1B"), "\"\\b\\t\\n\\f\\r\\u001b\"");
    EXPECT_EQ(quote_string("/\x7F\xE2\x80\xA8\xC2\x85"), "\"/\x7F\xE2\x80\xA8\xC2\x85\"");
    EXPECT_EQ(format_key("a_1"), "a_1");
    EXPECT_EQ(format_key(""), "\"\"");
    EXPECT_EQ(format_key("true"), "true");  // keys are never judged as values
    // Keys are stricter than values about spaces: "a b" is quoted as a key, while format_scalar
    // leaves "x y" bare.
    EXPECT_EQ(format_key("a b"), "\"a b\"");
}

TEST(QxtScalar, NumbersAreWrittenInTheirCanonicalForms) {
    // The pairs sit on both sides of each change of form. Whole doubles up to 9007199254740991 are
    // written as integers, and the next one takes an exponent; 0.000001 stays plain, while 9.99e-7
    // does not. A double such as 3.0 loses its kind, since "3" reads back as an integer. The
    // lowest int64 is built by subtraction because its digits without the sign exceed the signed
    // range.
    const std::vector<std::pair<JsonValue, std::string>> cases = {
        {JsonValue(std::uint64_t{9223372036854775807u}), "9223372036854775807"},
        {JsonValue(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {JsonValue(std::int64_t{5}), "5"},
        {JsonValue(0.0), "0"},
        {JsonValue(-0.0), "0"},
        {JsonValue(3.0), "3"},
        {JsonValue(2.5), "2.5"},
        {JsonValue(-2.5), "-2.5"},
        {JsonValue(0.000001), "0.000001"},
        {JsonValue(9.99e-7), "9.99e-7"},
        {JsonValue(1.5e-7), "1.5e-7"},
        {JsonValue(9007199254740991.0), "9007199254740991"},
        {JsonValue(9007199254740992.0), "9.007199254740992e+15"},
        {JsonValue(1e20), "1e+20"},
        {JsonValue(1e21), "1e+21"},
        {JsonValue(-1e-300), "-1e-300"},
        {JsonValue(123.456), "123.456"},
        {JsonValue(0.1), "0.1"},
        {JsonValue(1e300), "1e+300"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(format_number(number).value_or("(error)"), text) << number.dump();
    }
    EXPECT_EQ(format_scalar(JsonValue(nullptr)).value(), "-");
    EXPECT_EQ(format_scalar(JsonValue(false)).value(), "false");
    EXPECT_EQ(format_scalar(JsonValue("a,b")).value(), "\"a,b\"");
    EXPECT_EQ(format_scalar(JsonValue("a:b"), ':').value(), "\"a:b\"");
    EXPECT_EQ(format_scalar(JsonValue("x y")).value(), "x y");
}

// Reads a token as a table cell and turns it into its value, kind shown.
std::string read_token(std::string_view token) {
    // Passing true admits the row markers, which cell_to_value then refuses. An error from either
    // step is returned as plain text, so an unexpected failure shows up in the comparison as the
    // message itself.
    auto cell = parse_cell(token, true);
    if (!cell) return cell.error().message;
    auto value = cell_to_value(std::move(*cell));
    if (!value) return value.error().message;
    return typed(*value);
}

TEST(QxtScalar, TokensReadAsValuesOfTheRightKind) {
    // Magnitudes beyond double give the integer 0, while those too small give a float zero. The
    // exponent alone does not decide: "0.1e310" is 1e309 and overflows, whereas "0.0001e-320" is
    // 1e-324, below half the smallest double, and rounds to 0.0. In the surrogate row, d83d and
    // de00 combine to U+1F600, stored as four UTF-8 bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {"-", "null"},
        {"true", "true"},
        {"false", "false"},
        {"0", "0u"},
        {"-0", "0u"},
        {"7", "7u"},
        {"-7", "-7i"},
        {"9223372036854775807", "9223372036854775807u"},
        {"-9223372036854775808", "-9223372036854775808i"},
        {"1.5", "1.5f"},
        {"1e2", "100.0f"},
        {"-2.5E-1", "-0.25f"},
        {"1e400", "0u"},
        {"-1e400", "0u"},
        {"1e-400", "0.0f"},
        {"4.9e-324", "5e-324f"},
        {"2.2250738585072014e-308", "2.2250738585072014e-308f"},
        {"0.1e310", "0u"},
        {"0.0001e-320", "0.0f"},
        {"01", "\"01\""},
        {"+1", "\"+1\""},
        {"1.", "\"1.\""},
        {"null", "\"null\""},
        {"x y", "\"x y\""},
        {"^{a}", "\"^{a}\""},
        {" 1", "\" 1\""},
        {"\"a|b\"", "\"a|b\""},
        {"\"\\u00E9\\u00e9\"", "\"\xC3\xA9\xC3\xA9\""},
        {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"/\\b\\f\\n\\r\\t\\\"\\\\\""},
        {"\"\\u0000\"", "\"\\u0000\""},
        {"\"\x7F\xE2\x80\xA8\"", "\"\x7F\xE2\x80\xA8\""},
    };
    for (const auto& [token, expected] : cases) EXPECT_EQ(read_token(token), expected) << token;
    EXPECT_TRUE(std::holds_alternative<AbsentMarker>(parse_cell("~", true).value()));
    EXPECT_TRUE(std::holds_alternative<AttachmentMarker>(parse_cell("^", true).value()));
    // The sign survives underflow in the cell, so the value is negative zero, unlike the token
    // "-0", which reads as the unsigned integer 0.
    EXPECT_TRUE(std::signbit(std::get<double>(parse_cell("-1e-400", true).value())));
}

TEST(QxtScalar, EveryScalarErrorTextIsExact) {
    const std::string range =
        " is outside the canonical int64 domain [-9223372036854775808, 9223372036854775807]; "
        "model larger values as strings (SPEC 2.3.2)";
    struct Case {
        std::string token;
        bool markers;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"9223372036854775808", true, "out_of_range: integer 9223372036854775808" + range},
        {"-9223372036854775809", true, "out_of_range: integer -9223372036854775809" + range},
        {"~", false, "invalid_missing: ~ outside tabular row cell"},
        {"^", false, "invalid_attachment_marker: ^ outside tabular row cell"},
        {"\"", true, "unterminated_quote"},
        {"\"abc", true, "unterminated_quote"},
        {"\"abc\\", true, "unterminated_quote"},
        {"\"a\"x", true, "trailing_characters: after closing quote"},
        {"\"a\tb\"", true, "invalid_escape: unescaped control U+0009"},
        {"\"\x1F\"", true, "invalid_escape: unescaped control U+001f"},
        {"\"\\x\"", true, "invalid_escape: unknown \\x"},
        {"\"\\\xC3\xA9\"", true, "invalid_escape: unknown \\\xC3\xA9"},
        {"\"\\u12\"", true, "invalid_escape: incomplete unicode"},
        {"\"\\u123\"", true, "invalid_escape: invalid unicode \\u123\""},
        {"\"\\u12G4\"", true, "invalid_escape: invalid unicode \\u12G4"},
        // The four bytes end inside "é": the text shows the whole character.
        {"\"\\u123\xC3\xA9\"", true, "invalid_escape: invalid unicode \\u123\xC3\xA9"},
        {"\"\\ud83d\"", true, "invalid_surrogate: isolated high surrogate"},
        {"\"\\ud83dabcdef\"", true, "invalid_surrogate: isolated high surrogate"},
        {"\"\\ud83d\\u12G4\"", true, "invalid_surrogate: invalid low surrogate \\u12G4"},
        {"\"\\ud83d\\u1\xE2\x82\xAC\"", true,
         "invalid_surrogate: invalid low surrogate \\u1\xE2\x82\xAC"},
        {"\"\\ud83d\\u0041\"", true, "invalid_surrogate: expected low surrogate"},
        {"\"\\ude00\"", true, "invalid_surrogate: isolated low surrogate"},
    };
    for (const auto& c : cases) {
        auto cell = parse_cell(c.token, c.markers);
        // ASSERT rather than EXPECT, because the next line reads the error, which exists only if
        // parsing failed.
        ASSERT_FALSE(cell.has_value()) << c.token;
        EXPECT_EQ(cell.error().message, c.error) << c.token;
        EXPECT_TRUE(is_valid_utf8(cell.error().message)) << c.token;
    }
    // A closing quote alone is not enough: text without the opening quote gets the same error as
    // an unclosed string.
    EXPECT_EQ(unquote_string("abc\"").error().message, "unterminated_quote");
    EXPECT_EQ(cell_to_value(AbsentMarker{}).error().message,
              "invalid_missing: ~ in non-tabular context");
    EXPECT_EQ(cell_to_value(AttachmentMarker{}).error().message,
              "invalid_attachment_marker: ^ in non-tabular context");
    // Writing keeps the same int64 range as reading, so unsigned values above 9223372036854775807
    // are refused with the same message.
    EXPECT_EQ(format_number(JsonValue(std::uint64_t{18446744073709551615u})).error().message,
              "out_of_range: integer 18446744073709551615" + range);
    EXPECT_EQ(format_scalar(JsonValue(std::uint64_t{9223372036854775808u})).error().message,
              "out_of_range: integer 9223372036854775808" + range);
}

TEST(QxtScalar, CellsSplitOutsideQuotesAndKeepEverythingElse) {
    using Cells = std::vector<std::string_view>;
    // Cells keep their quotes, which parse_cell needs to tell a quoted string from a bare token.
    EXPECT_EQ(split_cells("a|\"b|c\"|d", '|'), (Cells{"a", "\"b|c\"", "d"}));
    EXPECT_EQ(split_cells("\"x\\\"|y\"| z ", '|'), (Cells{"\"x\\\"|y\"", " z "}));
    // A row with n unquoted separators has n + 1 cells, so a trailing separator adds an empty cell
    // and an empty row is one empty cell.
    EXPECT_EQ(split_cells("a|", '|'), (Cells{"a", ""}));
    EXPECT_EQ(split_cells("", '|'), (Cells{""}));
    EXPECT_EQ(split_cells("a\\|b", '|'), (Cells{"a\\", "b"}));  // no escapes outside quotes
    // The braces at offsets 4 and 10 are inside quotes, and the escaped quote at offset 9 does not
    // end the second string, so the first brace that counts is at 12.
    EXPECT_EQ(find_unquoted_close_brace("{a,\"}\",\"\\\"}\"}x"), 12u);
    EXPECT_EQ(find_unquoted_close_brace("{a"), std::nullopt);
}

TEST(QxtScalar, FieldListsReadNamesOrFailExactly) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(parse_field_list("{}").value(), Names{});
    EXPECT_EQ(parse_field_list("{a, \"b c\"}").value(), (Names{"a", "b c"}));
    EXPECT_EQ(parse_field_list("{ \"\" ,_x}rest").value(), (Names{"", "_x"}));
    // In the last row the bad name 1b is reported although the duplicate a comes before it. The
    // literal with the no-break space is split in two because b is a hex digit and would otherwise
    // be read as part of the \xA0 escape.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"{a,a}", "duplicate_field_name: a"},
        {"{a,}", "invalid field name: "},
        {"{a", "invalid field declaration: {a"},
        {"x", "invalid field declaration: x"},
        {"{1a}", "invalid field name: 1a"},
        {"{a\xC2\xA0"
         "b}",
         "invalid field name: a\xC2\xA0"
         "b"},
        {"{\"a\\q\"}", "invalid_escape: unknown \\q"},
        {"{a,a,1b}", "invalid field name: 1b"},
    };
    for (const auto& [text, error] : errors) {
        EXPECT_EQ(parse_field_list(text).error().message, error) << text;
    }
}

}  // namespace
}  // namespace kelu::qxt
