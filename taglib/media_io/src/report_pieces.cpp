#include "kelu/media_io/report_pieces.hpp"

#include <algorithm>

#include "kelu/text.hpp"

namespace kelu::media {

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

bool append_capped(JsonValue& list, JsonValue entry, std::size_t cap) {
    if (list.size() >= cap) return false;
    list.push_back(std::move(entry));
    return true;
}

}  // namespace kelu::media
