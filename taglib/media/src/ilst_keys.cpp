/*
 * Translates between MP4 atom identities and item keys through one constant table. Reading formats
 * an atom's identity, looks up its key and turns the data entries into tag items, with separate
 * decoding for number pairs and genre numbers. Writing goes the other way, from a key to the first
 * identity listed for it. The parser for custom names refuses an identity the table already
 * covers, so an item cannot be edited by two routes. Row order matters twice: the first row for an
 * item is the one written, and the freeform rows must follow item-key order, which is checked at
 * compile time.
 */
#include "ilst_keys.hpp"

#include <taglib/id3v1genres.h>

#include <algorithm>
#include <array>

#include "kelu/byte_reader.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/text.hpp"

namespace kelu::media {
namespace {

// Links one identity to one item. An item may have several rows, as "Genre" has with "©gen" and
// "gnre"; all are read, and the first is the one written.
struct Mp4Key {
    std::string_view ident;  // the identity text
    ItemKey item;
};

// Four-character codes first; then the freeform names of the standard
// namespace, in item-key order (the order reports list them in).
constexpr std::array<Mp4Key, 63> mp4_keys = {{
    {"\xC2\xA9"
     "alb",
     "AlbumTitle"},
    {"\xC2\xA9"
     "grp",
     "ContentGroup"},
    {"\xC2\xA9"
     "nam",
     "TrackTitle"},
    {"soal", "AlbumTitleSortOrder"},
    {"soaa", "AlbumArtistSortOrder"},
    {"sonm", "TrackTitleSortOrder"},
    {"soar", "TrackArtistSortOrder"},
    {"soco", "ComposerSortOrder"},
    {"aART", "AlbumArtist"},
    {"\xC2\xA9"
     "ART",
     "TrackArtist"},
    {"\xC2\xA9"
     "wrt",
     "Composer"},
    {"disk", "DiscNumber"},
    {"trkn", "TrackNumber"},
    {"\xC2\xA9"
     "day",
     "RecordingDate"},
    {"\xC2\xA9"
     "wrk",
     "Work"},
    {"\xC2\xA9"
     "mvn",
     "Movement"},
    {"\xC2\xA9"
     "too",
     "EncoderSoftware"},
    {"\xC2\xA9"
     "gen",
     "Genre"},
    {"gnre", "Genre"},
    {"tmpo", "IntegerBpm"},
    {"cprt", "CopyrightMessage"},
    {"\xC2\xA9"
     "cmt",
     "Comment"},
    {"\xC2\xA9"
     "lyr",
     "Lyrics"},
    {"----:com.apple.iTunes:DISCSUBTITLE", "SetSubtitle"},
    {"----:com.apple.iTunes:SUBTITLE", "TrackSubtitle"},
    {"----:com.apple.iTunes:ALBUMARTISTS", "AlbumArtists"},
    {"----:com.apple.iTunes:ARTISTS", "TrackArtists"},
    {"----:com.apple.iTunes:CONDUCTOR", "Conductor"},
    {"----:com.apple.iTunes:ENGINEER", "Engineer"},
    {"----:com.apple.iTunes:LYRICIST", "Lyricist"},
    {"----:com.apple.iTunes:DJMIXER", "MixDj"},
    {"----:com.apple.iTunes:MIXER", "MixEngineer"},
    {"----:com.apple.iTunes:PRODUCER", "Producer"},
    {"----:com.apple.iTunes:LABEL", "Label"},
    {"----:com.apple.iTunes:REMIXER", "Remixer"},
    {"----:com.apple.iTunes:RELEASEDATE", "ReleaseDate"},
    {"----:com.apple.iTunes:ORIGINALDATE", "OriginalReleaseDate"},
    {"----:com.apple.iTunes:ISRC", "Isrc"},
    {"----:com.apple.iTunes:BARCODE", "Barcode"},
    {"----:com.apple.iTunes:Acoustid Id", "AcoustId"},
    {"----:com.apple.iTunes:Acoustid Fingerprint", "AcoustIdFingerprint"},
    {"----:com.apple.iTunes:CATALOGNUMBER", "CatalogNumber"},
    {"----:com.apple.iTunes:MusicBrainz Album Release Country", "ReleaseCountry"},
    {"----:com.apple.iTunes:MusicBrainz Track Id", "MusicBrainzRecordingId"},
    {"----:com.apple.iTunes:MusicBrainz Release Track Id", "MusicBrainzTrackId"},
    {"----:com.apple.iTunes:MusicBrainz Album Id", "MusicBrainzReleaseId"},
    {"----:com.apple.iTunes:MusicBrainz Release Group Id", "MusicBrainzReleaseGroupId"},
    {"----:com.apple.iTunes:MusicBrainz Artist Id", "MusicBrainzArtistId"},
    {"----:com.apple.iTunes:MusicBrainz Album Artist Id", "MusicBrainzReleaseArtistId"},
    {"----:com.apple.iTunes:MusicBrainz Work Id", "MusicBrainzWorkId"},
    {"----:com.apple.iTunes:MusicBrainz Album Type", "MusicBrainzReleaseType"},
    {"----:com.apple.iTunes:MEDIA", "OriginalMediaType"},
    {"----:com.apple.iTunes:replaygain_album_gain", "ReplayGainAlbumGain"},
    {"----:com.apple.iTunes:replaygain_album_peak", "ReplayGainAlbumPeak"},
    {"----:com.apple.iTunes:replaygain_track_gain", "ReplayGainTrackGain"},
    {"----:com.apple.iTunes:replaygain_track_peak", "ReplayGainTrackPeak"},
    {"----:com.apple.iTunes:initialkey", "InitialKey"},
    {"----:com.apple.iTunes:COLOR", "Color"},
    {"----:com.apple.iTunes:MOOD", "Mood"},
    {"----:com.apple.iTunes:BPM", "Bpm"},
    {"----:com.apple.iTunes:LICENSE", "License"},
    {"----:com.apple.iTunes:LANGUAGE", "Language"},
    {"----:com.apple.iTunes:SCRIPT", "Script"},
}};

constexpr std::string_view freeform_prefix = "----:";

constexpr bool freeform_rows_in_item_key_order() {
    std::size_t last = 0;
    for (const Mp4Key& row : mp4_keys) {
        // Stands before the freeform test so that a misspelt item key in a four-character row
        // stops the build too.
        if (!is_item_key(row.item)) return false;
        if (!row.ident.starts_with(freeform_prefix)) continue;
        // Equal indexes pass, so neighbouring freeform rows may share an item; a step backwards
        // fails.
        if (item_key_index(row.item) < last) return false;
        last = item_key_index(row.item);
    }
    return true;
}
static_assert(freeform_rows_in_item_key_order());

constexpr std::string_view reserved_name_text = "Reserved MP4 name; use its dedicated field";
constexpr std::string_view freeform_form_text = "Use ----:namespace:name for MP4 freeform tags";
constexpr std::string_view plain_or_freeform_text = "Use a plain name or ----:namespace:name";
constexpr std::string_view edge_spaces_text =
    "MP4 namespace/name must be nonempty and have no edge spaces";

bool has_edge_spaces(std::string_view text) {
    // Empty text counts as having no edge spaces, so emptiness needs its own test.
    return trim_unicode_whitespace(text).size() != text.size();
}

std::string decimal(const Mp4Data& data) {
    if (data.kind == Mp4DataKind::SignedInteger) return std::to_string(mp4_signed_value(data));
    return std::to_string(mp4_unsigned_value(data));
}

// "trkn" and "disk": two reserved bytes, the number and the total (16 bits each).
void add_number_pair(ItemTag& tag, const IlstAtom& atom, ItemKey number, ItemKey total) {
    for (const Mp4Data& data : atom.data) {
        // Six bytes cover the two skipped ones and both 16-bit numbers; bytes after them are not
        // needed. Shorter entries and those of another kind are passed over in favour of a later
        // one.
        if (data.kind != Mp4DataKind::Other || data.bytes.size() < 6) continue;
        ByteReader reader(data.bytes);
        // The bytes 00 00 00 03 00 0C give number 3 and total 12.
        reader.skip(2);
        const std::uint16_t n = reader.u16be();
        const std::uint16_t t = reader.u16be();
        // Zero stands for "not set" and yields no item, so 3 with total 0 reports the number
        // alone.
        if (n != 0) tag.items.push_back({number, std::to_string(n)});
        if (t != 0) tag.items.push_back({total, std::to_string(t)});
        // The first usable entry settles the atom, even when both its numbers are 0; later entries
        // are ignored.
        return;
    }
}

void add_genre_number(ItemTag& tag, const IlstAtom& atom) {
    for (const Mp4Data& data : atom.data) {
        // An entry that names no genre is skipped without stopping the others.
        if (auto name = mp4_genre_number_name(data))
            tag.items.push_back({"Genre", std::move(*name)});
    }
}

void add_atom_items(ItemTag& tag, const IlstAtom& atom, ItemKey item) {
    // The two pair atoms produce items under two keys, so they name their keys here instead of
    // using the one looked up.
    if (atom.ident.code == "trkn") return add_number_pair(tag, atom, "TrackNumber", "TrackTotal");
    if (atom.ident.code == "disk") return add_number_pair(tag, atom, "DiscNumber", "DiscTotal");
    if (atom.ident.code == "gnre") return add_genre_number(tag, atom);
    // Each text or integer entry becomes an item of its own, so an atom with three texts gives
    // three values in stored order.
    for (const Mp4Data& data : atom.data) {
        switch (data.kind) {
            case Mp4DataKind::Utf8:
            case Mp4DataKind::Utf16:
                tag.items.push_back({item, data.text});
                break;
            case Mp4DataKind::SignedInteger:
            case Mp4DataKind::UnsignedInteger:
                tag.items.push_back({item, decimal(data)});
                break;
            case Mp4DataKind::Picture:
            case Mp4DataKind::Other:
                break;
        }
    }
}

std::string picture_mime(std::uint32_t type_code) {
    switch (type_code) {
        case 12:
            return "image/gif";
        case 13:
            return "image/jpeg";
        case 14:
            return "image/png";
        case 27:
            return "image/bmp";
        // An unlisted type code gives an empty MIME type; the caller still keeps the picture and
        // its bytes.
        default:
            break;
    }
    return {};
}

}  // namespace

std::optional<ItemKey> mp4_item_key(std::string_view ident_text) {
    for (const Mp4Key& row : mp4_keys) {
        // Ignoring case lets "----:com.apple.iTunes:isrc" find the "ISRC" row.
        if (equal_ignoring_ascii_case(row.ident, ident_text)) return row.item;
    }
    return std::nullopt;
}

bool mp4_atom_holds_item(const IlstAtom& atom, ItemKey item) {
    const std::optional<ItemKey> key = mp4_item_key(format_atom_ident(atom.ident));
    // An atom whose identity is not in the table stands for no item, so replacing a field leaves
    // it alone.
    return key && *key == item;
}

Mp4Ident mp4_ident_of_text(std::string_view ident_text) {
    if (ident_text.starts_with(freeform_prefix)) {
        const std::string_view rest = ident_text.substr(freeform_prefix.size());
        // The first colon ends the namespace, so the name may contain more of them. The text must
        // have that colon, as the freeform rows of the table do.
        const std::size_t colon = rest.find(':');
        return {"----", std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
    }
    // Conversion turns the five UTF-8 bytes of "©nam" into the four that an atom code takes. Text
    // that cannot be converted is kept unchanged.
    return {utf8_to_latin1(ident_text).value_or(std::string(ident_text)), {}, {}};
}

std::optional<std::string> mp4_genre_number_name(const Mp4Data& data) {
    if (data.bytes.size() != 2 || data.kind == Mp4DataKind::Utf8 || data.kind == Mp4DataKind::Utf16)
        return std::nullopt;
    // Stored numbers start at 1: a stored 1 gives index 0, "Blues". A stored 0 gives -1, which is
    // caught on the next line before the lookup.
    const int index = ByteReader(data.bytes).u16be() - 1;
    std::string name = index >= 0 ? TagLib::ID3v1::genre(index).to8Bit(true) : std::string();
    // Covers both a stored 0 and an index that TagLib has no genre for, which it answers with an
    // empty string.
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string_view> mp4_ident_of_item(ItemKey item) {
    for (const Mp4Key& row : mp4_keys) {
        // The returned view points into the constant table, so it stays valid for the whole run.
        if (row.item == item) return row.ident;
    }
    return std::nullopt;
}

ItemTag mp4_item_tag(const std::vector<IlstAtom>& atoms) {
    ItemTag tag{MediaTagKind::Mp4Ilst, {}, {}};
    for (const IlstAtom& atom : atoms) {
        // "covr" has no row in the key table, so such an atom adds pictures and no text items.
        if (atom.ident.code == "covr") {
            for (const Mp4Data& data : atom.data) {
                if (data.kind == Mp4DataKind::Picture)
                    tag.pictures.push_back({picture_mime(data.type_code), 0, {}, data.bytes});
            }
        }
        // Atoms outside the table add nothing here, which is why custom items are compared by
        // their own route. Several atoms of one item add their values in list order.
        if (const auto item = mp4_item_key(format_atom_ident(atom.ident)))
            add_atom_items(tag, atom, *item);
    }
    return tag;
}

JsonValue mp4_freeform_names_of_keys() {
    // The closing colon is part of the prefix, so a longer namespace that merely begins with the
    // standard one does not match.
    const std::string standard = std::string(freeform_prefix) + std::string(itunes_namespace) + ":";
    JsonValue names = JsonValue::array();
    for (const Mp4Key& row : mp4_keys) {
        if (!row.ident.starts_with(freeform_prefix)) continue;
        names.push_back(std::string(row.ident));
        // A row such as "----:com.apple.iTunes:MOOD" is therefore listed twice, in full and as
        // "MOOD", matching the two spellings an edit may use.
        if (row.ident.starts_with(standard))
            names.push_back(std::string(row.ident.substr(standard.size())));
    }
    return names;
}

Result<Mp4Ident> parse_mp4_custom_name(std::string_view text) {
    KELU_TRY(edit_rules::check_custom_name(text));
    // Starts from the plain reading, the whole text as a name in the standard namespace; the
    // freeform branch overwrites both parts.
    Mp4Ident ident{"----", std::string(itunes_namespace), std::string(text)};
    if (text.size() > 4 && text.starts_with(freeform_prefix)) {
        const std::string_view rest = text.substr(freeform_prefix.size());
        // Splits at the first colon after the prefix: "----:a:b:c" gives namespace "a" and name
        // "b:c".
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return fail(std::string(freeform_form_text));
        ident.mean = std::string(rest.substr(0, colon));
        ident.name = std::string(rest.substr(colon + 1));
        // Tested here because has_edge_spaces lets empty text pass.
        if (ident.mean.empty() || ident.name.empty()) return fail(std::string(edge_spaces_text));
    } else if (text.find(':') != std::string_view::npos) {
        // Text such as "space:name" is refused, so a forgotten prefix does not turn into a plain
        // name with a colon in it.
        return fail(std::string(plain_or_freeform_text));
    }
    if (has_edge_spaces(ident.mean) || has_edge_spaces(ident.name))
        return fail(std::string(edge_spaces_text));
    // The full identity is looked up, ignoring case, so "mood" is refused because of the "MOOD"
    // row. A plain "tmpo" passes, since it becomes a freeform name and not the four-character
    // code.
    if (mp4_item_key(format_atom_ident(ident))) return fail(std::string(reserved_name_text));
    return ident;
}

}  // namespace kelu::media
