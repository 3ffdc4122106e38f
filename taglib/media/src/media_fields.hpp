// The 22 modelled fields as items of the tag model: which item each field
// reads, its "fields" text and its value list.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"
#include "media_file_type.hpp"
#include "tag_items.hpp"

namespace kelu::media {

// One field: its key, the item it reads and writes, and the companion item
// its text is completed from (the year for an empty date; the total after
// the track and disc numbers), or the empty text.
struct MediaFieldRow {
    std::string_view field;
    ItemKey item;
    ItemKey companion;
};

// In report order. The bpm row's item depends on the tag kind: see field_item.
inline constexpr std::array<MediaFieldRow, 22> media_field_table = {{
    {"title", "TrackTitle", ""},
    {"artist", "TrackArtist", ""},
    {"album", "AlbumTitle", ""},
    {"year", "RecordingDate", "Year"},
    {"track", "TrackNumber", "TrackTotal"},
    {"genre", "Genre", ""},
    {"comment", "Comment", ""},
    {"albumArtist", "AlbumArtist", ""},
    {"composer", "Composer", ""},
    {"conductor", "Conductor", ""},
    {"lyricist", "Lyricist", ""},
    {"publisher", "Publisher", ""},
    {"copyright", "CopyrightMessage", ""},
    {"language", "Language", ""},
    {"disc", "DiscNumber", "DiscTotal"},
    {"isrc", "Isrc", ""},
    {"key", "InitialKey", ""},
    {"bpm", "IntegerBpm", ""},
    {"grouping", "ContentGroup", ""},
    {"subtitle", "TrackSubtitle", ""},
    {"catalog", "CatalogNumber", ""},
    {"barcode", "Barcode", ""},
}};

// The row's item for a tag of this kind: BPM as text for Vorbis comments,
// the integer BPM for every other kind.
ItemKey field_item(const MediaFieldRow& row, MediaTagKind kind);

// The "fields" object: every field key with the first text of its item in
// the tag (bpm by the tag's own kind), the empty text when there is none;
// the year falls back to the year item, and a track or disc number with a
// total item reads "number/total". The empty object {} without a tag.
JsonValue collect_tag_fields(const ItemTag* tag);

// The "multiple" object: every field key with the texts of its item (bpm by
// `bpm_kind`), at most 64, each cut to 4,096 characters; companions are not
// listed. Every key maps to [] without a tag.
JsonValue field_value_lists(const ItemTag* tag, MediaTagKind bpm_kind);

// The "artwork" array: one report entry per picture of the tag, in order,
// with its position as "sourceIndex"; [] without a tag.
JsonValue tag_artwork_entries(const ItemTag* tag);

}  // namespace kelu::media
