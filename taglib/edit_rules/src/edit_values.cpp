/*
 * Validates the value lists, custom names and nested objects of an edit request. Lists are checked
 * item by item and copied out; names are checked as UTF-8 first, then for length, outer white
 * space and control characters. Lengths count code points, not bytes, and nothing is trimmed or
 * repaired: a value passes as given or is refused.
 */
#include "kelu/edit_rules/edit_values.hpp"

#include "kelu/bytes.hpp"
#include "kelu/text.hpp"

namespace kelu::edit_rules {
namespace {

bool is_control_character(char32_t cp) {
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

Status check_value_item(const JsonValue& item) {
    if (!item.is_string()) return fail("Values must be strings");
    const auto& text = item.get_ref<const std::string&>();
    // A two-byte letter such as é counts once, so 4096 four-byte characters (16,384 bytes) still
    // pass.
    if (text.empty() || count_code_points(text) > max_value_characters || contains_nul(text)) {
        return fail("Each value must contain 1–4096 characters and no NUL");
    }
    return {};
}

Result<std::vector<std::string>> parse_edit_values(const JsonValue& value) {
    if (!value.is_array()) return fail("Values must be an array");
    // The count is tested before the items, so 65 numbers report the count and not their kind.
    if (value.size() > max_edit_values) return fail("At most 64 values are supported");
    std::vector<std::string> values;
    values.reserve(value.size());
    for (const JsonValue& item : value) {
        KELU_TRY(check_value_item(item));
        values.push_back(item.get<std::string>());
    }
    return values;
}

Status check_custom_name(std::string_view name) {
    const auto refused = [] {
        return fail(
            "Custom names must contain 1–128 characters without surrounding spaces or control "
            "characters");
    };
    // Names that are not UTF-8 cannot be measured in characters; refuse them
    // with the same message rather than write bytes no reader can show.
    if (!is_valid_utf8(name)) return refused();
    const std::size_t characters = count_code_points(name);
    if (characters < 1 || characters > max_custom_name_characters) return refused();
    // Trimming serves only as a test: a shorter result means white space at an end. Spaces inside
    // the name are allowed.
    if (trim_unicode_whitespace(name).size() != name.size()) return refused();
    // The loop has no step of its own because next_code_point moves pos past the character it
    // reads.
    for (std::size_t pos = 0; pos < name.size();) {
        if (is_control_character(next_code_point(name, pos))) return refused();
    }
    return {};
}

// Success can carry a null pointer, which means the member is absent, so callers test the pointer
// as well as the result.
Result<const JsonValue*> edit_object_lookup(const JsonValue& edits, std::string_view name) {
    const JsonValue* found = find_json_member(edits, name);
    if (found && !found->is_object()) return fail(std::string(name) + " must be an object");
    return found;
}

}  // namespace kelu::edit_rules
