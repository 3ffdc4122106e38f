// The scanning reader against the JSON reader: the same texts accepted, the
// same strings decoded.
#include "kelu/json_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/json.hpp"

namespace kelu {
namespace {

using namespace std::string_literals;

// The verdict comes from finish() and not from skip_value(), so text left after the value counts
// as a refusal: "{} x" holds a good value but must not scan.
bool scans(std::string_view text) {
    JsonScanner scanner(text);
    scanner.skip_value();
    return scanner.finish();
}

TEST(JsonScanner, AcceptsExactlyWhatTheReaderAccepts) {
    // These two lie on either side of the reader's nesting limit, so the scanner has to stop at
    // the same depth.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    const std::string deeper = std::string(129, '[') + std::string(129, ']');
    const std::vector<std::string> texts = {
        "",
        " ",
        "{}",
        "[]",
        " [ 1 , 2 ] ",
        "{\"a\":1,\"a\":[true,false,null]}",
        "[1,]",
        "[,1]",
        "{,}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{1:2}",
        "[1 2]",
        "[1]]",
        "[[1]",
        "\"abc",
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
        "\"\\x\"",
        "\"\\u00e9\\u0000\"",
        "\"\\u12\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ud83dx\"",
        "\"\\ude00\"",
        "\"\\ud83d\\u0041\"",
        "\"\t\"",
        "\"\x7F\"",
        "\"\xC3\xA9\"",
        "\"\xC3\"",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"",
        "\"\xE0\x80\xAF\"",
        "\"\xFF\"",
        "0",
        "-0",
        "01",
        "1.",
        ".5",
        "-",
        "1e5",
        "1E+5",
        "1e-400",
        "1e400",
        "-1e400",
        "99999999999999999999999",
        std::string(310, '9'),
        "1.5e",
        "truex",
        "tru",
        "nul",
        "false",
        "[true,false,null]",
        "\xEF\xBB\xBF{}",
        "{}\0"s,
        "\0"s,
        "[\"a\0\"]"s,
        "{} x",
        deep,
        deeper,
        "[[[{\"a\":[{}]}]]]",
        "{\"a\":{\"b\":{\"c\":[1,{\"d\":\"e\"}]}}}",
    };
    // The expected result is whatever read_json says, so a new text needs no verdict of its own;
    // add it to the list and both must agree.
    for (const std::string& text : texts) {
        EXPECT_EQ(scans(text), read_json(text).has_value()) << text;
    }
}

TEST(JsonScanner, DecodesStringsAndKeysAsTheReaderDoes) {
    const std::string text =
        R"({"k\u0065y":"a\"b\\c\/\b\f\n\r\t\u00e9\u0000\ud83d\ude00é","other":[1,{"x":2}],"n":"x"})";
    const auto value = read_json(text);
    ASSERT_TRUE(value);
    JsonScanner scanner(text);
    ASSERT_TRUE(scanner.enter_object());
    // The same string is handed to next_member() for every key, so a key has to be copied before
    // the next call.
    std::string key;
    std::vector<std::string> keys;
    std::string first;
    while (scanner.next_member(key)) {
        keys.push_back(key);
        if (key == "key") {
            // A member's value must be consumed before next_member() is called again, either by
            // reading it, as here, or by skipping it.
            ASSERT_TRUE(scanner.read_string(first));
        } else {
            // Skipping passes over the nested array and object in one call, so the keys inside
            // them, such as "x", do not reach the list.
            ASSERT_TRUE(scanner.skip_value());
        }
    }
    // The loop ends whenever next_member() gives false; finish() then confirms that the whole text
    // was well formed.
    EXPECT_TRUE(scanner.finish());
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "other", "n"}));
    EXPECT_EQ(first, (*value)["key"].get<std::string>());
}

}  // namespace
}  // namespace kelu
