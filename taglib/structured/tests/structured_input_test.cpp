/*
 * Checks how bytes become a JSON value, whether they hold plain JSON or a QXT snapshot. Most tests
 * pass through decoded_or_error, which runs the viewing and the consuming entry on the same bytes
 * and reduces the outcome to one string, so values and errors can be compared alike. The cases
 * follow the order of the decoder's own checks: input size, UTF-8, the choice between JSON and
 * QXT, the header, and last the size and depth of the decoded value. Where a message belongs to a
 * lower reader, that reader is called directly to get the expected text.
 */
#include <string>

#include <gtest/gtest.h>

#include "kelu/qxt/decode.hpp"
#include "kelu/structured_io.hpp"

namespace kelu {
namespace {

// Decodes through both entries, which must agree.
std::string decoded_or_error(std::string_view bytes, std::size_t limit = structured_byte_limit) {
    const auto shown = [](const StructuredInputResult<JsonValue>& value) {
        return value ? write_compact_json(*value) : "error: " + value.error().message;
    };
    const std::string viewed = shown(decode_structured_input(bytes, limit));
    // The consuming entry needs a string of its own, since it empties it once the QXT reader has
    // finished; a message or value that still pointed into that text would show up as a difference
    // here.
    EXPECT_EQ(shown(take_structured_input(std::string(bytes), limit)), viewed);
    return viewed;
}

std::string error_of(std::string_view bytes, std::size_t limit = structured_byte_limit) {
    const std::string result = decoded_or_error(bytes, limit);
    // The prefix "error: " is 7 characters long. No compact JSON text begins with it, so the test
    // is unambiguous, and a value decoded by mistake comes back marked "decoded: " and matches no
    // expected message.
    return result.starts_with("error: ") ? result.substr(7) : "decoded: " + result;
}

std::string json_error(std::string_view text) {
    const auto value = read_json(text);
    // The word "read" matches no result of error_of, so a text that the JSON reader accepts makes
    // the comparison fail.
    return value ? "read" : value.error().message;
}

TEST(StructuredInput, LimitComesBeforeEveryOtherTest) {
    // The text is 7 bytes long, so a limit of 7 is still met and 6 is not. The two cases after it
    // also have bad UTF-8 or a bad header, and must report the size all the same.
    EXPECT_EQ(decoded_or_error("[1,2,3]", 7), "[1,2,3]");
    EXPECT_EQ(error_of("[1,2,3]", 6), "Structured input exceeds byte limit");
    EXPECT_EQ(error_of("\xFF\xFF\xFF", 2), "Structured input exceeds byte limit");
    EXPECT_EQ(error_of("QXT profile=graph", 4), "Structured input exceeds byte limit");
}

TEST(StructuredInput, RefusesBytesThatAreNotUtf8) {
    // The quote is index 0 and the letter index 1, so FF is at index 2. In the next case the
    // 19-byte header, its line feed and "a=" fill indexes 0 to 21; E2 82 starts a three-byte
    // character that the input ends too early to complete, hence "incomplete".
    EXPECT_EQ(error_of("\"a\xFF\""), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(error_of("QXT profile=generic\na=\xE2\x82"),
              "incomplete utf-8 byte sequence from index 22");
}

TEST(StructuredInput, TextThatDoesNotOpenWithQxtIsReadWholeAsJson) {
    EXPECT_EQ(decoded_or_error(" \r\n\t{\"a\":1}\n"), R"({"a":1})");
    // The JSON reader, not this layer, judges the leading space it is given.
    for (const std::string_view text : {"\xC2\xA0{}", "QX", "", " qxt profile=generic", "[1] x"})
        EXPECT_EQ(error_of(text), json_error(text)) << text;
    EXPECT_TRUE(error_of("\xC2\xA0{}").ends_with(" at line 1 column 1")) << error_of("\xC2\xA0{}");
}

// A NUL byte is text like any other, never the end of the input.
TEST(StructuredInput, JsonInputIsReadToItsLastByte) {
    using namespace std::string_literals;
    const std::string after_value = "{\"a\":1}\0{\"b\":2} and more"s;
    EXPECT_EQ(error_of(after_value),
              "syntax error while parsing value - invalid literal; last read: '1}<U+0000>';"
              " expected end of input at line 1 column 8");
    // A NUL after the value, before it and inside a string: each must give the JSON reader's own
    // error, and none may cut the text short.
    for (const std::string& text : {after_value, "[1] \0"s, "\0[1]"s, "[\"\0\"]"s})
        EXPECT_EQ(error_of(text), json_error(text)) << text;
}

TEST(StructuredInput, AcceptsOnlyCompleteGenericSnapshotHeaders) {
    // The fourth case opens with an ideographic space (E3 80 80), skipped as Unicode white space.
    // QXTX starts with the right letters, so it is held to the header rules and not tried as JSON,
    // then fails because the first word must be exactly QXT. An incremental field is refused by
    // its prefix alone, even with no value after "delta=", while an unknown field such as x=1 is
    // let through.
    const struct {
        std::string_view text;
        std::string_view result;
    } cases[] = {
        {"QXT profile=generic", "{}"},
        {"QXT profile=generic\r\na=1\r\n", R"({"a":1})"},
        {"QXT  profile=generic   x=1\na=1", R"({"a":1})"},
        {"\n \xE3\x80\x80QXT profile=generic\na=1", R"({"a":1})"},
        {"QXT x=1 profile=generic", "{}"},
        {"QXT profile=graph", "error: Expected a complete generic QXT snapshot"},
        {"QXT", "error: Expected a complete generic QXT snapshot"},
        {"QXTX profile=generic", "error: Expected a complete generic QXT snapshot"},
        {"QXT profile=generic delta=", "error: Expected a complete generic QXT snapshot"},
        {"QXT profile=generic unchanged=a", "error: Expected a complete generic QXT snapshot"},
        {"QXT session=x profile=generic", "error: Expected a complete generic QXT snapshot"},
        {"QXT profile=generic base_root=r", "error: Expected a complete generic QXT snapshot"},
        {"QXT profile=generic new_root=/a\na=1", "error: Expected a complete generic QXT snapshot"},
        // Only the first line is the header.
        {"QXT\nprofile=generic", "error: Expected a complete generic QXT snapshot"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded_or_error(c.text), c.result) << c.text;
}

TEST(StructuredInput, PassesTheReadersErrorsOnUnchanged) {
    for (const std::string_view text : {"QXT profile=generic\na=\"x", "QXT profile=generic x\na=1",
                                        "QXT profile=generic\n\tb=1"}) {
        const auto expected = qxt::decode_qxt(text);
        // Stops the test if the reader accepts the text, since error() may not be called on a
        // result that holds a value.
        ASSERT_FALSE(expected.has_value()) << text;
        EXPECT_EQ(error_of(text), expected.error().message) << text;
    }
}

TEST(StructuredInput, SnapshotValuesCarryTheNumberKindsOfJson) {
    const auto value = decode_structured_input("QXT profile=generic\na=1\nb=-1\nc=1.5\nd=1e400",
                                               structured_byte_limit);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(write_compact_json(*value), R"({"a":1,"b":-1,"c":1.5,"d":0})");
    EXPECT_TRUE((*value)["a"].is_number_unsigned());
    // is_number_integer is true of unsigned values too, so the second half is what tells the
    // signed kind apart.
    EXPECT_TRUE((*value)["b"].is_number_integer() && !(*value)["b"].is_number_unsigned());
    EXPECT_TRUE((*value)["c"].is_number_float());
    EXPECT_TRUE((*value)["d"].is_number_unsigned());
}

// Objects nested `depth` deep counting the root: each "## a" opens one more.
std::string nested_snapshot(std::size_t depth) {
    std::string text = "QXT profile=generic\n";
    // Writes depth - 1 headings, each indented two spaces more than the last, as the root object
    // counts as the first level. Adding to level instead of subtracting from depth keeps a depth
    // of 0 from wrapping around.
    for (std::size_t level = 0; level + 1 < depth; ++level)
        text += std::string(2 * level, ' ') + "## a\n";
    return text;
}

TEST(StructuredInput, SnapshotsMeetTheJsonNestingLimit) {
    EXPECT_TRUE(decode_structured_input(nested_snapshot(128), structured_byte_limit));
    const std::string deep = nested_snapshot(129);
    // The QXT reader alone takes 129 levels; the refusal comes from reading the compact JSON form
    // back.
    ASSERT_TRUE(qxt::decode_qxt(deep).has_value());
    const std::string compact = write_compact_json(*qxt::decode_qxt(deep));
    EXPECT_EQ(error_of(deep), json_error(compact));
    // Each level opens with the 5 characters {"a": so 128 levels fill 640 columns and the 129th
    // brace stands at column 641.
    EXPECT_TRUE(error_of(deep).ends_with(" at line 1 column 641")) << error_of(deep);
}

TEST(StructuredInput, SnapshotIsMeasuredAsCompactJsonAgainstTheLimit) {
    // Far shorter as QXT than as JSON: the constant is written once.
    const std::string text = "QXT profile=generic\n## [4]{k=\"a constant text\",i}\n0\n1\n2\n3\n";
    const std::size_t size = write_compact_json(*qxt::decode_qxt(text)).size();
    // Makes sure the text passes the input size check even at the lower limit, so the error below
    // can only come from the size of the decoded value.
    ASSERT_LT(text.size(), size - 1);
    EXPECT_TRUE(decode_structured_input(text, size).has_value());
    EXPECT_EQ(error_of(text, size - 1), "Decoded input exceeds byte limit");
}

TEST(StructuredInput, ExpansionBombStopsAtTheLimit) {
    // Rows that would repeat a kilobyte constant into ten times the limit;
    // decoding gives up once past it.
    std::string text = "QXT profile=generic\n## [?]{i,c=\"" + std::string(1024, 'x') + "\"}\n";
    // 10000 rows of 1024 bytes would make over 10 million bytes against a limit of 1048576, while
    // the text stays near 21 thousand and so passes the input size check.
    for (int row = 0; row < 10'000; ++row) text += "0\n";
    EXPECT_EQ(error_of(text, 1 << 20), "Decoded input exceeds byte limit");
}

}  // namespace
}  // namespace kelu
