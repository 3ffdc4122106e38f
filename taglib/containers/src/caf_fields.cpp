/*
 * Maps modelled fields to the information keys that store them and decides whether a stored value
 * or custom name may be edited. Resolving a field collects its entries, refuses ambiguous or
 * overridden ones, then decodes, splits and checks the single value left. The functions keep no
 * state, and the entry pointers and key spans they return view the caller's data.
 */
#include "caf_fields.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"

namespace kelu::containers {

namespace {

// Tests the modelled keys, not the stored ones, which are "key signature" and "tempo".
bool midi_takes_precedence(const CafField& field) {
    return field.key == "key" || field.key == "bpm";
}

bool has_uppercase_character(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // next_code_point moves `pos` forward itself, so the loop has no step of its own.
        if (u_isUUppercase(static_cast<UChar32>(next_code_point(text, pos)))) return true;
    }
    return false;
}

}  // namespace

const CafField* find_caf_field(std::string_view key) {
    const auto found = std::ranges::find(caf_field_table, key, &CafField::key);
    return found == caf_field_table.end() ? nullptr : &*found;
}

bool is_multi_value(const CafField& field) {
    return media_io::is_multi_value_field_key(field.key);
}

std::span<const std::string_view> caf_field_key(const CafField& field) {
    // The unused second slot is cut off, otherwise an entry with an empty key would match every
    // field without an alias.
    return std::span(field.caf_keys).first(field.caf_keys[1].empty() ? 1 : 2);
}

std::vector<const CafInfoEntry*> find_caf_field_entries(std::span<const CafInfoEntry> entries,
                                                        const CafField& field) {
    const std::span<const std::string_view> keys = caf_field_key(field);
    std::vector<const CafInfoEntry*> found;
    for (const CafInfoEntry& entry : entries) {
        if (is_valid_utf8(entry.key) && std::ranges::find(keys, entry.key) != keys.end()) {
            found.push_back(&entry);
        }
    }
    return found;
}

std::vector<std::string> split_caf_values(std::string_view text, bool multi_value) {
    std::vector<std::string> values;
    if (text.empty()) return values;
    if (!multi_value) {
        values.emplace_back(text);
        return values;
    }
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // For the last piece `comma` is npos and the count is huge, which substr limits to the end
        // of the text. "a,,b," gives "a", "", "b" and "".
        values.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return values;
        start = comma + 1;
    }
}

Result<std::vector<std::string>> resolve_caf_aliases(const CafLayout& layout,
                                                     const CafField& field) {
    const std::vector<const CafInfoEntry*> entries =
        find_caf_field_entries(layout.info_entries, field);
    // Counts entries, not distinct keys, so two "title" entries conflict just as "year" beside
    // "date" does.
    if (entries.size() >= 2) return fail(std::string(caf_conflicting_aliases_text));
    // Stands before the empty case, so a file with MIDI refuses a tempo edit even when it stores
    // no tempo text.
    if (midi_takes_precedence(field) && layout.has_midi) {
        return fail(std::string(caf_midi_override_text));
    }
    if (entries.empty()) return std::vector<std::string>{};
    KELU_TRY_ASSIGN(const std::string text, decode_caf_utf8(entries.front()->value));
    std::vector<std::string> values = split_caf_values(text, is_multi_value(field));
    // Only the check matters; the parsed result is dropped and the split values are returned.
    KELU_TRY(edit_rules::parse_edit_values(media_io::string_array(values)));
    return values;
}

Status check_caf_custom_name(std::string_view name) {
    KELU_TRY(edit_rules::check_custom_name(name));
    // The reserved test is needed beside the uppercase one: "title" already fails for want of an
    // uppercase character, but "ISRC" has them and is caught only as reserved.
    if (is_private_caf_key(name) || name.ends_with(" date") || !has_uppercase_character(name) ||
        is_reserved_caf_key(name)) {
        return fail(
            "CAF custom names need an uppercase character; reserved/private/date names are "
            "protected");
    }
    return {};
}

bool is_private_caf_key(std::string_view key) {
    return key.starts_with('.');
}

bool is_reserved_caf_key(std::string_view key) {
    return std::ranges::find(caf_reserved_keys, key) != caf_reserved_keys.end();
}

}  // namespace kelu::containers
