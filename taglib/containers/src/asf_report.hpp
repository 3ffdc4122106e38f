// The report of an ASF file: the 22 modelled fields mapped to ASF attribute
// names, every other named value as a custom entry, the "WM/Picture" values
// as artwork, and for each part whether the editor may change it. The editor
// decides no-ops and refusals by the same rules (current_asf_values), so the
// report and the editor always agree.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "asf_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

struct AsfFieldRow {
    std::string_view key;       // the modelled field key
    std::string_view asf_name;  // the attribute it is stored under
    bool numeric = false;       // stored DWORD, QWORD and WORD values count as text
};

// The order of "fields", "multiple", "writableFields", the field warnings and
// the editor's field pass.
inline constexpr std::array<AsfFieldRow, 22> asf_field_table = {{
    {"title", "Title"},
    {"artist", "Author"},
    {"album", "WM/AlbumTitle"},
    {"year", "WM/Year", true},
    {"track", "WM/TrackNumber", true},
    {"genre", "WM/Genre"},
    {"comment", "Description"},
    {"albumArtist", "WM/AlbumArtist"},
    {"composer", "WM/Composer"},
    {"conductor", "WM/Conductor"},
    {"lyricist", "WM/Writer"},
    {"publisher", "WM/Publisher"},
    {"copyright", "Copyright"},
    {"language", "WM/Language"},
    {"disc", "WM/PartOfSet", true},
    {"isrc", "WM/ISRC"},
    {"key", "WM/InitialKey"},
    {"bpm", "WM/BeatsPerMinute", true},
    {"grouping", "WM/ContentGroupDescription"},
    {"subtitle", "WM/SubTitle"},
    {"catalog", "WM/CatalogNo"},
    {"barcode", "WM/Barcode"},
}};

inline constexpr std::string_view asf_picture_name = "WM/Picture";

// The names no custom entry or custom edit may take: the 22 of the table in
// its order, then "WM/Picture" and "WM/Track".
std::vector<std::string_view> asf_reserved_names();

// True when the name equals a reserved name after full lower-casing.
bool is_modelled_asf_name(std::string_view name);

// The name's current values as an editor sees them: every value of that name
// in group order, converted to text, empty texts dropped. A scoped value (a
// language index or stream number), one that is not a Unicode string (with
// `numeric` also DWORD, QWORD or WORD) or one that does not convert fails with
// "Scoped/non-text native ASF values are read only"; a list the value rule
// refuses (more than 64 texts, a text over 4,096 characters) fails with that
// rule's message.
Result<std::vector<std::string>> current_asf_values(const std::vector<AsfObject>& objects,
                                                    std::string_view name, bool numeric);

// The report object. It fails only with "ASF exceeds 64 pictures".
Result<JsonValue> asf_report(const AsfLayout& layout);

}  // namespace kelu::containers
