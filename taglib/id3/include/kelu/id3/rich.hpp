// The rich view of a tag: one insertion-ordered JSON object that shows what the
// system understands of the tag (the 22 modelled fields with all their values,
// pictures, user texts, lyrics, chapters and a summary of every frame) and what
// of it may be edited. Edits are judged against this view, so an edit that
// repeats what the view shows changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"

namespace kelu::id3 {

inline constexpr std::size_t max_raw_summaries = 512;
inline constexpr std::size_t max_custom_entries = 512;
inline constexpr std::size_t max_view_warnings = 128;
inline constexpr std::size_t max_custom_value_characters = 1024;  // the joined `value`

// A modelled field: its key, the frame that holds it (for catalog and barcode
// the description of the TXXX frame that does) and whether it takes a value
// list.
struct ModelledField {
    std::string_view key;
    std::string_view frame;
    bool multi_value;
};

inline constexpr std::array<ModelledField, 22> id3_field_table = {{
    {"title", "TIT2", true},
    {"artist", "TPE1", true},
    {"album", "TALB", true},
    {"year", "TDRC", false},
    {"track", "TRCK", false},
    {"genre", "TCON", true},
    {"comment", "COMM", false},
    {"albumArtist", "TPE2", true},
    {"composer", "TCOM", true},
    {"conductor", "TPE3", true},
    {"lyricist", "TEXT", true},
    {"publisher", "TPUB", true},
    {"copyright", "TCOP", false},
    {"language", "TLAN", true},
    {"disc", "TPOS", false},
    {"isrc", "TSRC", false},
    {"key", "TKEY", false},
    {"bpm", "TBPM", false},
    {"grouping", "TIT1", true},
    {"subtitle", "TIT3", true},
    {"catalog", "CATALOGNUMBER", false},
    {"barcode", "BARCODE", false},
}};

// The keys that take value lists, in table order.
inline constexpr std::array<std::string_view, 12> multi_value_fields = {
    "title",     "artist",   "album",     "genre",    "albumArtist", "composer",
    "conductor", "lyricist", "publisher", "language", "grouping",    "subtitle",
};

// The TXXX descriptions that hold modelled fields.
inline constexpr std::array<std::string_view, 2> reserved_custom_names = {"CATALOGNUMBER",
                                                                          "BARCODE"};

// The table row of a field key, or nullptr for any other name.
const ModelledField* find_modelled_field(std::string_view key) noexcept;

// Whether a field is held by a TXXX frame (catalog and barcode).
bool is_user_text_field(const ModelledField& field) noexcept;

// Whether a TXXX description names a modelled field when ASCII letter case is
// ignored (barcode, Catalognumber...): such user texts are edited only
// through their fields.
bool is_reserved_custom_name(std::string_view name) noexcept;

// The ID3 view of a tag. Members, in this order: chaptersVersion, chapters,
// chaptersWritable, chaptersLimited, chapterRecordCount, chapterWarning,
// lyricsVersion, lyrics, lyricsWritable, lyricsLimited, lyricsRecordCount,
// customNameStyle ("id3"), reservedCustomNames, multiWritableFields,
// customWritable, customMultiple, ok, audioOffset, fields, artwork, multiple,
// raw, custom, warnings, writableFields.
using RichTagView = JsonValue;

// Never fails: frames it cannot read become warnings and read-only entries.
RichTagView rich_tag_report(const Id3v2Tag& tag);

// Whether a frame holds the field of one table row (`frame_id` is that row's
// frame column): for catalog and barcode a TXXX frame that decodes and whose
// description equals the column byte for byte; for year a TDRC or TYER frame;
// for every other key a frame of the column's id.
bool frame_matches_field(const Id3Frame& frame, std::string_view key, std::string_view frame_id);

// Whether the value list of a multi-value field may be edited: the tag is
// version 4, the field's whole list in `multiple` (the view's object of value
// lists before they are capped) passes parse_edit_values, and no frame of the
// field is flagged.
bool multi_value_field_writable(const Id3v2Tag& tag, const JsonValue& multiple,
                                std::string_view key);

}  // namespace kelu::id3
