// The CAF rules that the report and the editor share: which information keys
// hold each modelled field, how a stored value splits into a value list, how
// a field's stored value is resolved (aliases, MIDI precedence), and which
// custom names an entry may carry.
//
// A field's first key is its primary key, used when the field is written for
// the first time; a second key is an alias read as the same field. Keys are
// compared byte for byte. The twelve multi-value fields (the shared list in
// kelu/media_io/report_pieces.hpp) store their values joined with commas.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caf_layout.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

struct CafField {
    std::string_view key;                        // the modelled field key
    std::array<std::string_view, 2> caf_keys{};  // primary, then the alias or ""
};

// The 22 modelled fields in report order.
inline constexpr std::array<CafField, 22> caf_field_table = {{
    {"title", {"title", ""}},
    {"artist", {"artist", ""}},
    {"album", {"album", ""}},
    {"year", {"year", "date"}},
    {"track", {"track number", "tracknumber"}},
    {"genre", {"genre", ""}},
    {"comment", {"comments", "comment"}},
    {"albumArtist", {"ALBUMARTIST", ""}},
    {"composer", {"composer", ""}},
    {"conductor", {"CONDUCTOR", ""}},
    {"lyricist", {"lyricist", ""}},
    {"publisher", {"PUBLISHER", ""}},
    {"copyright", {"copyright", ""}},
    {"language", {"LANGUAGE", ""}},
    {"disc", {"DISCNUMBER", ""}},
    {"isrc", {"ISRC", ""}},
    {"key", {"key signature", ""}},
    {"bpm", {"tempo", ""}},
    {"grouping", {"GROUPING", ""}},
    {"subtitle", {"SUBTITLE", ""}},
    {"catalog", {"CATALOGNUMBER", ""}},
    {"barcode", {"BARCODE", ""}},
}};

// Every key of the table in table order, aliases after their primary key.
inline constexpr std::array<std::string_view, 25> caf_reserved_keys = [] {
    std::array<std::string_view, 25> keys{};
    std::size_t next = 0;
    for (const CafField& field : caf_field_table) {
        for (std::string_view key : field.caf_keys) {
            if (!key.empty()) keys[next++] = key;
        }
    }
    return keys;
}();

inline constexpr std::string_view caf_conflicting_aliases_text =
    "Conflicting CAF aliases are read only";
inline constexpr std::string_view caf_midi_override_text = "MIDI overrides CAF key/tempo text";

// The row of a modelled field key; nullptr for any other key.
const CafField* find_caf_field(std::string_view key);

// Whether the field stores a comma-separated value list.
bool is_multi_value(const CafField& field);

// The field's CAF keys, primary first.
std::span<const std::string_view> caf_field_key(const CafField& field);

// The entries, in file order, whose key is UTF-8 and equals one of the
// field's CAF keys.
std::vector<const CafInfoEntry*> find_caf_field_entries(std::span<const CafInfoEntry> entries,
                                                        const CafField& field);

// The empty text gives no values; a single-value field's text is its one
// value; a multi-value field's text splits at every comma, empty pieces kept
// and nothing trimmed.
std::vector<std::string> split_caf_values(std::string_view text, bool multi_value);

// The field's stored value list, or the reason it cannot be edited: two or
// more entries ("Conflicting CAF aliases are read only"), key or bpm beside a
// "midi" chunk ("MIDI overrides CAF key/tempo text"), a value that is not
// UTF-8, or a list that the value rule of every editor refuses (its text).
Result<std::vector<std::string>> resolve_caf_aliases(const CafLayout& layout,
                                                     const CafField& field);

// A name a custom entry may be written under: the shared custom-name rule
// (its text), then no leading "." (private), no trailing " date", at least
// one character with the Unicode uppercase property and none of the reserved
// keys, each refused with "CAF custom names need an uppercase character;
// reserved/private/date names are protected".
Status check_caf_custom_name(std::string_view name);

// A key whose text starts with "." belongs to its writer and is never shown.
bool is_private_caf_key(std::string_view key);

bool is_reserved_caf_key(std::string_view key);

}  // namespace kelu::containers
