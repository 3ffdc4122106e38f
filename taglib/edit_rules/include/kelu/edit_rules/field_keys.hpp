// The modelled field keys: the names every report shows under "fields" and
// every edit request may set, whatever the format.
#pragma once

#include <array>
#include <string_view>

namespace kelu::edit_rules {

// The 22 modelled field keys in report order.
inline constexpr std::array<std::string_view, 22> modelled_field_keys = {
    "title",     "artist",      "album",    "year",      "track",    "genre",
    "comment",   "albumArtist", "composer", "conductor", "lyricist", "publisher",
    "copyright", "language",    "disc",     "isrc",      "key",      "bpm",
    "grouping",  "subtitle",    "catalog",  "barcode",
};

// The twelve keys that take value lists, in report order.
inline constexpr std::array<std::string_view, 12> multi_value_field_keys = {
    "title",     "artist",   "album",     "genre",    "albumArtist", "composer",
    "conductor", "lyricist", "publisher", "language", "grouping",    "subtitle",
};

}  // namespace kelu::edit_rules
