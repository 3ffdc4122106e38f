// The checks every editor shares, one row per fact.
#include "kelu/edit_rules/edit_checks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kelu/json.hpp"

namespace kelu::edit_rules {
namespace {

// Takes the parsed value without testing for failure, so each literal passed in must be valid
// JSON.
JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// Folds a Result into one string so a single comparison covers both success and the exact message.
// The success value is dropped, so tests that care about it compare the Result or its value()
// instead.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? "ok" : result.error().message;
}

// A name starting with two underscores passes only if the caller lists it: "__artwork" is refused
// here because special holds just "__values" and "__custom". Field keys are case-sensitive, as
// "Title" shows.
TEST(EditChecks, MemberNamesAreFieldKeysOrTheFormatsOwn) {
    constexpr std::array<std::string_view, 2> special = {"__values", "__custom"};
    EXPECT_EQ(outcome(check_edit_member_names(json(R"({"title":"","barcode":"","__values":{}})"),
                                              special)),
              "ok");
    EXPECT_EQ(outcome(check_edit_member_names(json(R"({"fields":{}})"), special)),
              "Unknown metadata field");
    EXPECT_EQ(outcome(check_edit_member_names(json(R"({"Title":""})"), special)),
              "Unknown metadata field");
    EXPECT_EQ(outcome(check_edit_member_names(json(R"({"__artwork":[]})"), special)),
              "Unknown metadata field");
}

TEST(EditChecks, FieldTexts) {
    EXPECT_EQ(field_edit_text(json(R"("New")")).value(), "New");
    EXPECT_EQ(outcome(field_edit_text(json("1"))), "Fields must be strings");
    EXPECT_EQ(outcome(field_edit_text(json("null"))), "Fields must be strings");
    // The JSON escape decodes to a real NUL inside the string, which is refused although the type
    // and length are fine.
    EXPECT_EQ(outcome(field_edit_text(json(R"("a\u0000")"))), "Invalid metadata field");
    EXPECT_EQ(outcome(field_edit_text(JsonValue(std::string(65536, 'x')))), "ok");
    EXPECT_EQ(outcome(field_edit_text(JsonValue(std::string(65537, 'x')))),
              "Invalid metadata field");
}

// Three steps in a fixed order: the type, then equality with the stored text, then the text rules.
// A stored text of 65537 characters, one over the limit, therefore passes as no change, while the
// same text against "" fails. The number 3 is refused even though the stored text reads "3".
TEST(EditChecks, AFieldIsComparedBeforeItsTextIsChecked) {
    const std::string stored(65537, 'x');
    EXPECT_EQ(changed_field_edit_text(JsonValue(stored), stored).value(), std::nullopt);
    EXPECT_EQ(changed_field_edit_text(json(R"("")"), "").value(), std::nullopt);
    EXPECT_EQ(changed_field_edit_text(json(R"("New")"), "Old").value(), "New");
    EXPECT_EQ(outcome(changed_field_edit_text(JsonValue(stored), "")), "Invalid metadata field");
    EXPECT_EQ(outcome(changed_field_edit_text(json("3"), "3")), "Fields must be strings");
}

TEST(EditChecks, ArtworkEditCount) {
    JsonValue artwork = JsonValue::array();
    for (int i = 0; i < 64; ++i) artwork.push_back(JsonValue::object());
    EXPECT_EQ(outcome(check_artwork_edit_count(artwork)), "ok");
    artwork.push_back(JsonValue::object());
    EXPECT_EQ(outcome(check_artwork_edit_count(artwork)), "At most 64 pictures are supported");
}

TEST(EditChecks, CustomEditCount) {
    JsonValue custom = JsonValue::object();
    // The names n0 to n127 must differ, since a repeated key would replace a member instead of
    // raising the count to 128.
    for (int i = 0; i < 128; ++i) custom["n" + std::to_string(i)] = JsonValue::array();
    EXPECT_EQ(outcome(check_custom_edit_count(custom)), "ok");
    custom["one more"] = JsonValue::array();
    EXPECT_EQ(outcome(check_custom_edit_count(custom)), "At most 128 custom edits are supported");
}

// The arguments are whether the value is unchanged, whether it is writable, and the message for a
// refusal. A successful false means nothing to write, so these rows compare the value itself;
// outcome() would give "ok" for both true and false.
TEST(EditChecks, AnUnchangedValueIsNeverRefused) {
    EXPECT_EQ(change_to_make(true, false, "x is read-only"), false);
    EXPECT_EQ(change_to_make(true, true, "x is read-only"), false);
    EXPECT_EQ(change_to_make(false, true, "x is read-only"), true);
    EXPECT_EQ(outcome(change_to_make(false, false, "x is read-only")), "x is read-only");
}

TEST(EditChecks, ArtworkListsComparedWithTheCurrentEntries) {
    const JsonValue current =
        json(R"([{"type":3,"data":"AA==","sourceIndex":0},{"type":4,"sourceIndex":1}])");
    EXPECT_TRUE(artwork_list_unchanged(current, current));
    EXPECT_TRUE(artwork_list_unchanged(json("[]"), json("[]")));
    // Member order within an entry does not matter, but the order of entries does: the next check
    // swaps the two and expects a change.
    EXPECT_TRUE(artwork_list_unchanged(
        json(R"([{"sourceIndex":0,"data":"AA==","type":3},{"type":4,"sourceIndex":1}])"), current));
    EXPECT_FALSE(artwork_list_unchanged(
        json(R"([{"type":4,"sourceIndex":1},{"type":3,"data":"AA==","sourceIndex":0}])"), current));
    EXPECT_FALSE(artwork_list_unchanged(json("[]"), current));
    // An empty object has as many elements as an empty array, yet it does not count as an
    // unchanged list.
    EXPECT_FALSE(artwork_list_unchanged(json("{}"), json("[]")));

    // A source is returned only when the entry equals the current one at its own sourceIndex.
    // Index 0 with type 4 fails because entry 0 has type 3, and index 2 lies past the two entries.
    EXPECT_EQ(kept_artwork_source(current[1], current), 1u);
    EXPECT_EQ(kept_artwork_source(json(R"({"type":4,"sourceIndex":0})"), current), std::nullopt);
    // Equal in value to entry 0, but 0.0 is a floating-point number and is not accepted as an
    // index.
    EXPECT_EQ(kept_artwork_source(json(R"({"type":3,"data":"AA==","sourceIndex":0.0})"), current),
              std::nullopt);
    EXPECT_EQ(kept_artwork_source(json(R"({"type":4,"sourceIndex":2})"), current), std::nullopt);
    EXPECT_EQ(kept_artwork_source(json(R"({"type":4})"), current), std::nullopt);
}

}  // namespace
}  // namespace kelu::edit_rules
