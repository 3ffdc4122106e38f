/*
 * Builds the JSON values and texts that metadata reports are assembled from. The functions share
 * no state: each makes a new value from its arguments, except append_capped, which extends the
 * caller's list. Larger pieces rest on smaller ones, so custom_entry takes its list from
 * report_value_list, which cuts through cut_characters, and a change to a cut shows in every entry
 * built on it. Edit rules and the basic artwork entry come from edit_rules.
 */
#include "kelu/media_io/report_pieces.hpp"

#include <algorithm>

#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/text.hpp"

namespace kelu::media_io {

bool is_modelled_field_key(std::string_view key) noexcept {
    return std::ranges::find(modelled_field_keys, key) != modelled_field_keys.end();
}

bool is_multi_value_field_key(std::string_view key) noexcept {
    return std::ranges::find(multi_value_field_keys, key) != multi_value_field_keys.end();
}

std::string cut_characters(std::string_view text, std::size_t count) {
    return std::string(first_code_points(text, count));
}

JsonValue report_value_list(std::span<const std::string> values, std::size_t max_values,
                            std::size_t max_characters) {
    JsonValue list = JsonValue::array();
    // Values beyond the limit are dropped without a mark, so a caller that must tell of the cut
    // has to compare the counts itself.
    for (std::size_t i = 0; i < values.size() && i < max_values; ++i)
        list.push_back(cut_characters(values[i], max_characters));
    return list;
}

JsonValue string_array(std::span<const std::string_view> texts) {
    JsonValue list = JsonValue::array();
    for (std::string_view text : texts) list.push_back(std::string(text));
    return list;
}

JsonValue string_array(std::span<const std::string> texts) {
    JsonValue list = JsonValue::array();
    for (const std::string& text : texts) list.push_back(text);
    return list;
}

JsonValue empty_fields_object() {
    JsonValue fields = JsonValue::object();
    for (std::string_view key : modelled_field_keys) fields[std::string(key)] = "";
    return fields;
}

JsonValue empty_multiple_object() {
    JsonValue multiple = JsonValue::object();
    for (std::string_view key : modelled_field_keys)
        multiple[std::string(key)] = JsonValue::array();
    return multiple;
}

std::string field_warning(std::string_view field, std::string_view what) {
    std::string text(field);
    text += ": ";
    text += what;
    return text;
}

// The size is tested before appending: with a cap of 512, the 512th entry still goes in and the
// 513th is refused. A refused entry is discarded, since it was passed by value.
bool append_capped(JsonValue& list, JsonValue entry, std::size_t cap) {
    if (list.size() >= cap) return false;
    list.push_back(std::move(entry));
    return true;
}

bool passes_edit_value_rules(std::span<const std::string> values) {
    // Refuses an overlong list before it is copied into a JSON array. The remaining rules are left
    // to parse_edit_values, so this answer follows that parser when its rules change.
    if (values.size() > edit_rules::max_edit_values) return false;
    return edit_rules::parse_edit_values(string_array(values)).has_value();
}

std::string raw_value_text(const std::optional<std::string>& text) {
    return text ? cut_characters(*text, max_raw_value_characters)
                : std::string(non_text_value_text);
}

JsonValue raw_entry(std::string_view key, const std::optional<std::string>& text) {
    JsonValue entry = JsonValue::object();
    entry["key"] = std::string(key);
    entry["value"] = raw_value_text(text);
    return entry;
}

JsonValue custom_entry(std::string_view key, std::span<const std::string> values, bool read_only) {
    JsonValue entry = JsonValue::object();
    entry["key"] = std::string(key);
    // Calling front on an empty span is undefined, hence the empty text. This value is not cut, so
    // a first value of 5000 characters stands here in full but with 4096 characters in "values".
    entry["value"] = values.empty() ? std::string() : values.front();
    entry["values"] = report_value_list(values);
    entry["readOnly"] = read_only;
    return entry;
}

std::string report_picture_mime(std::string_view stored) {
    static constexpr std::array<std::string_view, 5> known = {
        "image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif"};
    for (std::string_view mime : known) {
        if (equal_ignoring_ascii_case(stored, mime)) return std::string(mime);
    }
    // Kept out of the table because its reported text differs from the stored one; a match in the
    // table returns the table's lower-case spelling, so "IMAGE/PNG" becomes "image/png".
    if (equal_ignoring_ascii_case(stored, "image/jpg")) return "image/jpeg";
    return std::string(stored);
}

JsonValue report_artwork_entry(std::string_view stored_mime, std::uint32_t type,
                               std::string_view description, std::string_view data,
                               std::uint64_t source_index) {
    const std::string mime = report_picture_mime(stored_mime);
    JsonValue entry = edit_rules::artwork_entry(mime, static_cast<std::uint8_t>(type), description,
                                                data, source_index);
    // artwork_entry receives the type narrowed to 8 bits, where 259 would become 3. Writing the
    // member again from the 32-bit argument puts the full stored code into the report.
    entry["type"] = std::uint64_t{type};
    return entry;
}

}  // namespace kelu::media_io
