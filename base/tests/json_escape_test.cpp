// The two ways a text is written inside a JSON string, one row per byte kind.
#include "kelu/json_escape.hpp"

#include <string>

#include <gtest/gtest.h>

#include "kelu/json.hpp"

namespace kelu {
namespace {

std::string escaped(std::string_view text, JsonEscapes style) {
    std::string out = "<";
    append_json_escaped(out, text, style);
    return out;
}

TEST(JsonEscape, EachStyleEscapesExactlyTheBytesJsonForbids) {
    struct Row {
        std::string text;
        std::string short_form;
        std::string minimal_form;
    };
    const Row rows[] = {
        {"plain text, caf\xC3\xA9 \x7F/", "<plain text, caf\xC3\xA9 \x7F/",
         "<plain text, caf\xC3\xA9 \x7F/"},
        {"\"\\", "<\\\"\\\\", "<\\\"\\\\"},
        {"\t\n\r", "<\\t\\n\\r", "<\\t\\n\\r"},
        {"\b\f", "<\\b\\f", "<\\u0008\\u000c"},
        {std::string("\x00\x01\x1F", 3), "<\\u0000\\u0001\\u001f", "<\\u0000\\u0001\\u001f"},
        // Runs longer than the eight bytes tested at a time, the escape at each end.
        {"\"abcdefghijklmnop\"", "<\\\"abcdefghijklmnop\\\"", "<\\\"abcdefghijklmnop\\\""},
        {"abcdefgh\x1F", "<abcdefgh\\u001f", "<abcdefgh\\u001f"},
        {"", "<", "<"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(escaped(row.text, JsonEscapes::Short), row.short_form) << row.text;
        EXPECT_EQ(escaped(row.text, JsonEscapes::Minimal), row.minimal_form) << row.text;
        // The writer's strings are the short form.
        EXPECT_EQ(write_compact_json(JsonValue(row.text)), "\"" + row.short_form.substr(1) + "\"")
            << row.text;
    }
}

}  // namespace
}  // namespace kelu
