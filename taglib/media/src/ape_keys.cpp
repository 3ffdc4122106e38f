/*
 * Holds the fixed key tables and answers three questions from them: which APE key a field uses,
 * which picture type a key stands for, and whether a key is closed to custom items. The key list
 * derived from the field table feeds both the reserved-name list and the reserved-key test, so a
 * changed field key reaches both. The tables are built at compile time from string literals, so
 * the views handed out stay valid for the whole run.
 */
#include "ape_keys.hpp"

#include <algorithm>
#include <cstdint>

#include "kelu/text.hpp"

namespace kelu::media {
namespace {

// Keys that begin another tag kind, and the two other spellings of album
// artist that readers take.
constexpr std::array<std::string_view, 6> other_reserved_keys = {
    "ALBUMARTIST", "ALBUM ARTISTS", "OggS", "TAG", "ID3", "MP+"};

template <std::size_t N>
bool matches_any(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::ranges::any_of(
        keys, [key](std::string_view k) { return equal_ignoring_ascii_case(k, key); });
}

// The comma fold runs left to right, copying one list and then moving `next` past it, so the
// result keeps argument order and repeats. The result's length is the sum of the list sizes, so a
// wrong count where it is stored fails to compile.
template <std::size_t... Sizes>
constexpr auto concatenate(const std::array<std::string_view, Sizes>&... lists) {
    std::array<std::string_view, (Sizes + ...)> all{};
    std::size_t next = 0;
    ((std::ranges::copy(lists, all.begin() + static_cast<std::ptrdiff_t>(next)), next += Sizes),
     ...);
    return all;
}

constexpr std::array<std::string_view, 22> field_key_names(
    const std::array<ApeFieldKey, 22>& fields) {
    std::array<std::string_view, 22> keys{};
    std::ranges::transform(fields, keys.begin(), &ApeFieldKey::key);
    return keys;
}

}  // namespace

// The extern declaration in the header is what gives this constexpr table external linkage;
// without that include the name would be private to this file.
constexpr std::array<ApeFieldKey, 22> ape_field_keys = {{
    {"title", "Title"},
    {"artist", "Artist"},
    {"album", "Album"},
    {"year", "Year"},
    {"track", "Track"},
    {"genre", "Genre"},
    {"comment", "Comment"},
    {"albumArtist", "Album Artist"},
    {"composer", "Composer"},
    {"conductor", "Conductor"},
    {"lyricist", "Lyricist"},
    {"publisher", "Publisher"},
    {"copyright", "Copyright"},
    {"language", "language"},
    {"disc", "Disc"},
    {"isrc", "ISRC"},
    {"key", "INITIALKEY"},
    {"bpm", "BPM"},
    {"grouping", "Grouping"},
    {"subtitle", "Subtitle"},
    {"catalog", "CatalogNumber"},
    {"barcode", "Barcode"},
}};

// cover_art_type returns the row index, so inserting or moving a row changes the picture type of
// the rows it shifts.
constexpr std::array<std::string_view, 21> cover_art_keys = {
    "Cover Art (Other)",
    "Cover Art (Png Icon)",
    "Cover Art (Icon)",
    "Cover Art (Front)",
    "Cover Art (Back)",
    "Cover Art (Leaflet)",
    "Cover Art (Media)",
    "Cover Art (Lead Artist)",
    "Cover Art (Artist)",
    "Cover Art (Conductor)",
    "Cover Art (Band)",
    "Cover Art (Composer)",
    "Cover Art (Lyricist)",
    "Cover Art (Recording Location)",
    "Cover Art (During Recording)",
    "Cover Art (During Performance)",
    "Cover Art (Video Capture)",
    "Cover Art (Fish)",
    "Cover Art (Illustration)",
    "Cover Art (Band Logotype)",
    "Cover Art (Publisher Logotype)",
};

// The count is explicit: with a row too few the array would still compile and end in an empty
// name.
constexpr std::array<std::string_view, 68> known_ape_keys = {
    "Album",
    "DiscSubtitle",
    "Grouping",
    "Title",
    "Subtitle",
    "ALBUMSORT",
    "ALBUMARTISTSORT",
    "TITLESORT",
    "ARTISTSORT",
    "Album Artist",
    "ALBUMARTISTS",
    "Artist",
    "Artists",
    "Arranger",
    "Writer",
    "Composer",
    "Conductor",
    "Director",
    "Engineer",
    "Lyricist",
    "DjMixer",
    "Mixer",
    "Performer",
    "Producer",
    "Label",
    "MixArtist",
    "Disc",
    "Disc",
    "Track",
    "Track",
    "Year",
    "Year",
    "RELEASEDATE",
    "ORIGINALYEAR",
    "ISRC",
    "Barcode",
    "ACOUSTID_ID",
    "ACOUSTID_FINGERPRINT",
    "CatalogNumber",
    "WORKTITLE",
    "MOVEMENTNAME",
    "MOVEMENT",
    "MOVEMENTTOTAL",
    "RELEASECOUNTRY",
    "MUSICBRAINZ_TRACKID",
    "MUSICBRAINZ_RELEASETRACKID",
    "MUSICBRAINZ_ALBUMID",
    "MUSICBRAINZ_RELEASEGROUPID",
    "MUSICBRAINZ_ARTISTID",
    "MUSICBRAINZ_ALBUMARTISTID",
    "MUSICBRAINZ_WORKID",
    "MUSICBRAINZ_ALBUMTYPE",
    "Compilation",
    "Media",
    "EncodedBy",
    "REPLAYGAIN_ALBUM_GAIN",
    "REPLAYGAIN_ALBUM_PEAK",
    "REPLAYGAIN_TRACK_GAIN",
    "REPLAYGAIN_TRACK_PEAK",
    "Genre",
    "Color",
    "Mood",
    "Copyright",
    "Comment",
    "language",
    "Script",
    "Lyrics",
    "UnsyncedLyrics",
};

namespace {
// Has to stand after the field table, since a constant expression can read ape_field_keys only
// once it is defined.
constexpr std::array<std::string_view, 22> field_ape_keys = field_key_names(ape_field_keys);
}  // namespace

// 68 + 22 + 21 + 4 = 115. A table that changes size needs a new total both here and in the header.
constexpr std::array<std::string_view, 115> reserved_ape_custom_names =
    concatenate(known_ape_keys, field_ape_keys, cover_art_keys,
                std::array<std::string_view, 4>{"ID3", "TAG", "OGGS", "MP+"});

// Field names are compared exactly, unlike keys: "albumArtist" gives "Album Artist", while
// "albumartist" gives none.
std::optional<std::string_view> ape_item_key_for_field(std::string_view field) {
    const auto found = std::ranges::find(ape_field_keys, field, &ApeFieldKey::field);
    if (found == ape_field_keys.end()) return std::nullopt;
    return found->key;
}

// "cover art (back)" matches row 4 and gives 4. Type 0 is a real result, so test for a value and
// not for a nonzero number.
std::optional<std::uint8_t> cover_art_type(std::string_view key) {
    for (std::size_t type = 0; type < cover_art_keys.size(); ++type) {
        if (equal_ignoring_ascii_case(cover_art_keys[type], key))
            return static_cast<std::uint8_t>(type);
    }
    return std::nullopt;
}

// The lists overlap, but each adds something: the field keys bring "Publisher", "INITIALKEY" and
// "BPM", which known_ape_keys lacks, and other_reserved_keys brings the singular "ALBUMARTIST".
bool is_modelled_or_reserved_ape_key(std::string_view key) {
    return matches_any(known_ape_keys, key) || matches_any(other_reserved_keys, key) ||
           matches_any(field_ape_keys, key) || cover_art_type(key).has_value();
}

}  // namespace kelu::media
