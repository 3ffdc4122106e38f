// The pieces every format's metadata report is built from, written once: the
// modelled field keys, value lists cut to the report's bounds, the empty
// "fields" and "multiple" objects, per-field warning texts and lists that stop
// growing at a cap. Reports are insertion-ordered JSON objects, so a format's
// builder decides the member order; these helpers only make the members.
//
// Texts passed in are valid UTF-8; counts and cuts are in characters
// (Unicode scalar values), never in bytes, and a cut never splits one.
// Every non-negative number a report holds is of the unsigned JSON kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelu/edit_rules/field_keys.hpp"
#include "kelu/json_value.hpp"

namespace kelu::media_io {

// The 22 modelled field keys and the twelve that take value lists, both in
// report order, shared by every tag view and edit request.
using edit_rules::modelled_field_keys;
using edit_rules::multi_value_field_keys;

bool is_modelled_field_key(std::string_view key) noexcept;
bool is_multi_value_field_key(std::string_view key) noexcept;

// Report bounds that never fail an inspection: what lies beyond them is left
// out of the report.
inline constexpr std::size_t max_report_values = 64;              // values a list shows
inline constexpr std::size_t max_report_value_characters = 4096;  // characters a listed value shows
inline constexpr std::size_t max_raw_entries = 512;               // entries of "raw"
inline constexpr std::size_t max_custom_report_entries = 512;     // entries of "custom"
inline constexpr std::size_t max_raw_value_characters = 1024;     // characters a raw value shows

// The first `count` characters of a text (all of it when it is shorter).
std::string cut_characters(std::string_view text, std::size_t count);

// A report value list: the first `max_values` values, each cut to its first
// `max_characters` characters, as a JSON array of strings.
JsonValue report_value_list(std::span<const std::string> values,
                            std::size_t max_values = max_report_values,
                            std::size_t max_characters = max_report_value_characters);

// A JSON array of the given texts, uncut.
JsonValue string_array(std::span<const std::string_view> texts);
JsonValue string_array(std::span<const std::string> texts);

// {"title": "", ..., "barcode": ""}: every modelled key with the empty text.
JsonValue empty_fields_object();

// {"title": [], ..., "barcode": []}: every modelled key with an empty list.
JsonValue empty_multiple_object();

// "{field}: {what}", the shape of every per-field warning
// ("title: multiple values; changing this field replaces them").
std::string field_warning(std::string_view field, std::string_view what);

// Appends `entry` to the array `list` only while it holds fewer than `cap`
// elements; whether it was appended.
bool append_capped(JsonValue& list, JsonValue entry, std::size_t cap);

// Whether a list of stored values could be written back by an edit as it
// stands: at most 64 values, each of 1 to 4,096 characters without U+0000
// (the rule of every edit's value list). Readers mark read-only what fails.
bool passes_edit_value_rules(std::span<const std::string> values);

// What a raw entry shows of a stored value: a text cut to its first 1,024
// characters, or "[non-text]" for a value that is no text (bytes, a locator).
inline constexpr std::string_view non_text_value_text = "[non-text]";
std::string raw_value_text(const std::optional<std::string>& text);

// {"key": key, "value": raw_value_text(text)}: one raw entry of a tag whose
// values are plain items.
JsonValue raw_entry(std::string_view key, const std::optional<std::string>& text);

// A custom entry: {"key", "value" (the first value, uncut), "values" (as
// report_value_list), "readOnly"}; `values` is never empty.
JsonValue custom_entry(std::string_view key, std::span<const std::string> values, bool read_only);

// The MIME text a picture is reported with: "image/png", "image/jpeg",
// "image/tiff", "image/bmp" or "image/gif" for those types (the stored text
// compared ignoring ASCII case; "image/jpg" is JPEG), any other stored text
// as it is, the empty text for none.
std::string report_picture_mime(std::string_view stored);

// A reported picture in the one shape every reader uses (mime, type,
// description, data in Base64, sourceIndex, readOnly); the MIME text as
// report_picture_mime gives it and the stored type code, whatever its size.
JsonValue report_artwork_entry(std::string_view stored_mime, std::uint32_t type,
                               std::string_view description, std::string_view data,
                               std::uint64_t source_index);

}  // namespace kelu::media_io
