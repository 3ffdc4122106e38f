/*
 * Pins down how edit values, custom names and edit objects are validated, including the exact
 * error texts. The first two tests run tables of cases through one loop each, pairing every input
 * with its expected result, and accepted value lists are also compared item by item with their
 * input. The last test covers the three results of a lookup by key. Small helpers build inputs at
 * the length and count limits.
 */
#include "kelu/edit_rules/edit_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/json.hpp"

namespace kelu::edit_rules {
namespace {

using namespace std::string_literals;

JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// Counts pieces, not bytes: 4096 euro signs of three UTF-8 bytes each give 12288 bytes, which the
// value rules still accept.
std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

JsonValue list_of(std::size_t count, const std::string& item) {
    JsonValue list = JsonValue::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(item);
    return list;
}

TEST(EditValues, FollowTheValueRules) {
    const std::string too_many = "At most 64 values are supported";
    const std::string bad_item = "Each value must contain 1–4096 characters and no NUL";
    struct Case {
        JsonValue value;
        std::string expected;  // "" for accepted
    };
    // Several rows hold two faults at once to fix which is reported: 65 empty strings give the
    // count message, and an empty string before a number gives the item message.
    const std::vector<Case> cases = {
        {json("[]"), ""},
        {list_of(64, "a"), ""},
        {json(R"(["a","b","a"])"), ""},
        {list_of(1, repeat("\u20AC", 4096)), ""},  // characters, not bytes
        {list_of(65, "a"), too_many},
        {list_of(65, ""), too_many},  // the count comes before the items
        {json("null"), "Values must be an array"},
        {json(R"("a")"), "Values must be an array"},
        {json(R"({"a":1})"), "Values must be an array"},
        {json(R"(["a",1])"), "Values must be strings"},
        {json(R"([null])"), "Values must be strings"},
        {json(R"([""])"), bad_item},
        {json(R"(["", 1])"), bad_item},  // the first failing item decides
        {json(R"(["a\u0000b"])"), bad_item},
        {list_of(1, repeat("\u20AC", 4097)), bad_item},
    };
    for (const Case& c : cases) {
        const auto values = parse_edit_values(c.value);
        EXPECT_EQ(values ? "" : values.error().message, c.expected) << write_compact_json(c.value);
        if (values) {
            // Stops the test on a size mismatch, so the loop below cannot index past the end of
            // the input. Order and duplicates must survive: "a", "b", "a" comes back as three
            // values.
            ASSERT_EQ(values->size(), c.value.size());
            for (std::size_t i = 0; i < values->size(); ++i)
                EXPECT_EQ(JsonValue((*values)[i]), c.value[i]);
        }
    }
}

TEST(CustomNames, FollowTheNameRules) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // Both sides of each limit appear: 128 two-byte characters pass and 129 one-byte ones fail.
    // Spaces at the ends include Unicode ones such as U+3000, while U+00A0 inside a name is
    // allowed. The s suffix on the NUL case keeps the whole literal; without it the string would
    // end at "MO" and be accepted.
    const std::vector<Case> cases = {
        {"MOOD", true},
        {"A\u00A0B", true},  // no-break space inside
        {repeat("x", 128), true},
        {repeat("\u00E9", 128), true},
        {"KARAOKE_PROVIDER", true},
        {"", false},
        {" MOOD", false},
        {"MOOD ", false},
        {"MOOD\u0085", false},
        {"\u3000MOOD", false},
        {"MO\tOD", false},
        {"MO\x7FOD", false},
        {"MO\u009FOD", false},
        {"MO\u0080OD", false},
        {"MO\0OD"s, false},
        {repeat("x", 129), false},
        {"MO\xFFOD", false},  // not UTF-8
    };
    for (const Case& c : cases) {
        const auto checked = check_custom_name(c.name);
        // PrintToString escapes control bytes, so a failing name stays readable in the output.
        EXPECT_EQ(checked.has_value(), c.accepted) << testing::PrintToString(c.name);
        if (!checked) {
            EXPECT_EQ(checked.error().message,
                      "Custom names must contain 1–128 characters without surrounding spaces or "
                      "control characters");
        }
    }
}

// A missing key succeeds with a null pointer, whereas a key that is present with null or an array
// is an error naming that key. Callers must test the Result first and the pointer second, as the
// two assertions do before the double dereference.
TEST(EditObjectLookup, GivesTheObjectNothingOrTheError) {
    const JsonValue edits = json(R"({"__values":[],"__custom":{"MOOD":["x"]},"__artwork":null})");
    const auto custom = edit_object_lookup(edits, "__custom");
    ASSERT_TRUE(custom);
    ASSERT_NE(*custom, nullptr);
    EXPECT_TRUE(json_equal(**custom, json(R"({"MOOD":["x"]})")));
    EXPECT_EQ(edit_object_lookup(edits, "__lyrics").value(), nullptr);
    EXPECT_EQ(edit_object_lookup(edits, "__values").error().message, "__values must be an object");
    EXPECT_EQ(edit_object_lookup(edits, "__artwork").error().message,
              "__artwork must be an object");
}

}  // namespace
}  // namespace kelu::edit_rules
