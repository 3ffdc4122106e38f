/*
 * Decides whether each part of an edit object is allowed and whether it changes anything. Requests
 * that repeat the stored value are recognised by comparison, so that an editor can let them pass
 * even where the value itself would be refused. The functions keep no state, and the editor
 * supplies the stored text, the reported pictures or the writable flag to compare with.
 */
#include "kelu/edit_rules/edit_checks.hpp"

#include <algorithm>
#include <string>

#include "kelu/bytes.hpp"
#include "kelu/edit_rules/field_keys.hpp"
#include "kelu/json.hpp"

namespace kelu::edit_rules {

Status check_edit_member_names(const JsonValue& edits,
                               std::span<const std::string_view> special_members) {
    // A value that is not an object has no member names to refuse and passes here.
    if (!edits.is_object()) return {};
    for (const auto& [name, value] : edits.items()) {
        if (std::ranges::find(modelled_field_keys, name) == modelled_field_keys.end() &&
            std::ranges::find(special_members, name) == special_members.end()) {
            return fail("Unknown metadata field");
        }
    }
    return {};
}

// The returned view points into the string held by `value`, so it is valid only while that JSON
// value lives unchanged.
Result<std::string_view> field_edit_text(const JsonValue& value) {
    if (!value.is_string()) return fail("Fields must be strings");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > max_field_edit_bytes || contains_nul(text))
        return fail("Invalid metadata field");
    return std::string_view(text);
}

Result<std::optional<std::string_view>> changed_field_edit_text(const JsonValue& value,
                                                                std::string_view stored) {
    // The comparison has to come first: a stored text of 70,000 bytes sent back gives none here,
    // but would fail the 65,536-byte limit below.
    if (value.is_string() && value.get_ref<const std::string&>() == stored) return std::nullopt;
    KELU_TRY_ASSIGN(const std::string_view text, field_edit_text(value));
    return text;
}

Status check_custom_edit_count(const JsonValue& custom) {
    if (custom.size() > max_custom_edits) return fail("At most 128 custom edits are supported");
    return {};
}

Result<bool> change_to_make(bool unchanged, bool writable, std::string_view refusal) {
    if (unchanged) return false;
    if (!writable) return fail(std::string(refusal));
    return true;
}

Status check_artwork_edit_count(const JsonValue& artwork) {
    if (artwork.size() > max_artwork_edit_pictures)
        return fail("At most 64 pictures are supported");
    return {};
}

// Order counts, so the same pictures in another order are a change. Two empty arrays are
// unchanged.
bool artwork_list_unchanged(const JsonValue& requested, const JsonValue& current) {
    if (!requested.is_array() || !current.is_array() || requested.size() != current.size())
        return false;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        if (!json_equal(requested[i], current[i])) return false;
    }
    return true;
}

std::optional<std::size_t> kept_artwork_source(const JsonValue& element, const JsonValue& current) {
    const std::optional<std::uint64_t> index =
        json_non_negative_integer(json_member(element, "sourceIndex"));
    // The index is compared as 64 bits, before the cast to size_t could shorten it.
    if (!index || !current.is_array() || *index >= current.size()) return std::nullopt;
    const auto position = static_cast<std::size_t>(*index);
    // An element that names entry 2 but alters its description is not a kept picture, and gives
    // none.
    if (!json_equal(element, current[position])) return std::nullopt;
    return position;
}

}  // namespace kelu::edit_rules
