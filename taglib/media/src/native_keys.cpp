/*
 * Translates between the field names of several tag formats and the shared item keys. Each format
 * has a constant table of pairs, scanned from the top in either direction: a native name gives the
 * item of its first matching row, and an item gives the native name of the first row that holds
 * it. Row order therefore matters wherever several names share an item, since the first of them is
 * the name handed out for writing. The lookups keep no state, and an empty optional means that the
 * table has no such row.
 */
#include "native_keys.hpp"

#include <algorithm>
#include <span>

#include "kelu/text.hpp"

namespace kelu::media {
namespace {

// One row of a table. Several rows may give the same item under different names; a second row with
// the same native name would never be reached by item_of.
struct NativeKey {
    std::string_view native;
    ItemKey item;
};

// Lets the static_assert after each table stop the build when a row names an item that is_item_key
// does not accept. The array lengths are written out by hand, so adding a row also means raising
// the length.
template <std::size_t N>
constexpr bool all_item_keys(const std::array<NativeKey, N>& table) {
    return std::ranges::all_of(table, [](const NativeKey& row) { return is_item_key(row.item); });
}

// Vorbis comment keys, ignoring ASCII case.
constexpr std::array<NativeKey, 90> vorbis_keys = {{
    // titles and sorting
    {"ALBUM", "AlbumTitle"},
    {"DISCSUBTITLE", "SetSubtitle"},
    {"GROUPING", "ContentGroup"},
    {"TITLE", "TrackTitle"},
    {"SUBTITLE", "TrackSubtitle"},
    {"WORK", "Work"},
    {"MOVEMENTNAME", "Movement"},
    {"MOVEMENT", "MovementNumber"},
    {"MOVEMENTTOTAL", "MovementTotal"},
    {"RELEASECOUNTRY", "ReleaseCountry"},
    {"ALBUMSORT", "AlbumTitleSortOrder"},
    {"ALBUMARTISTSORT", "AlbumArtistSortOrder"},
    {"TITLESORT", "TrackTitleSortOrder"},
    {"ARTISTSORT", "TrackArtistSortOrder"},
    // people
    {"ALBUMARTIST", "AlbumArtist"},
    {"ALBUM ARTIST", "AlbumArtist"},
    {"ALBUMARTISTS", "AlbumArtists"},
    {"ALBUM ARTISTS", "AlbumArtists"},
    {"ARTIST", "TrackArtist"},
    {"ARTISTS", "TrackArtists"},
    {"ARRANGER", "Arranger"},
    {"WRITER", "Writer"},
    {"AUTHOR", "Writer"},
    {"COMPOSER", "Composer"},
    {"CONDUCTOR", "Conductor"},
    {"DIRECTOR", "Director"},
    {"ENGINEER", "Engineer"},
    {"LYRICIST", "Lyricist"},
    {"DJMIXER", "MixDj"},
    {"MIXER", "MixEngineer"},
    {"PERFORMER", "Performer"},
    {"PRODUCER", "Producer"},
    {"PUBLISHER", "Publisher"},
    {"LABEL", "Label"},
    {"ORGANIZATION", "Label"},
    {"REMIXER", "Remixer"},
    {"MIXARTIST", "Remixer"},
    // numbers and dates
    {"DISCNUMBER", "DiscNumber"},
    {"DISCTOTAL", "DiscTotal"},
    {"TOTALDISCS", "DiscTotal"},
    {"TRACKNUMBER", "TrackNumber"},
    {"TRACKTOTAL", "TrackTotal"},
    {"TOTALTRACKS", "TrackTotal"},
    {"RATING", "Popularimeter"},
    {"DATE", "RecordingDate"},
    {"YEAR", "Year"},
    {"ORIGINALDATE", "OriginalReleaseDate"},
    {"ORIGINALYEAR", "OriginalReleaseDate"},
    {"RELEASEDATE", "ReleaseDate"},
    // identifiers
    {"ISRC", "Isrc"},
    {"BARCODE", "Barcode"},
    {"ACOUSTID_ID", "AcoustId"},
    {"ACOUSTID_FINGERPRINT", "AcoustIdFingerprint"},
    {"CATALOGNUMBER", "CatalogNumber"},
    // encoding
    {"COMPILATION", "FlagCompilation"},
    {"MEDIA", "OriginalMediaType"},
    {"ENCODEDBY", "EncodedBy"},
    {"ENCODED-BY", "EncodedBy"},
    {"ENCODED_BY", "EncodedBy"},
    {"ENCODER", "EncoderSoftware"},
    {"ENCODERSETTINGS", "EncoderSettings"},
    {"ENCODING", "EncoderSettings"},
    // loudness
    {"REPLAYGAIN_ALBUM_GAIN", "ReplayGainAlbumGain"},
    {"REPLAYGAIN_ALBUM_PEAK", "ReplayGainAlbumPeak"},
    {"REPLAYGAIN_TRACK_GAIN", "ReplayGainTrackGain"},
    {"REPLAYGAIN_TRACK_PEAK", "ReplayGainTrackPeak"},
    {"R128_TRACK_GAIN", "R128TrackGain"},
    {"R128_ALBUM_GAIN", "R128AlbumGain"},
    // other texts
    {"GENRE", "Genre"},
    {"COLOR", "Color"},
    {"MOOD", "Mood"},
    {"BPM", "Bpm"},
    {"INITIALKEY", "InitialKey"},
    {"KEY", "InitialKey"},
    {"COPYRIGHT", "CopyrightMessage"},
    {"LICENSE", "License"},
    {"COMMENT", "Comment"},
    {"DESCRIPTION", "Description"},
    {"LANGUAGE", "Language"},
    {"SCRIPT", "Script"},
    {"LYRICS", "Lyrics"},
    {"UNSYNCEDLYRICS", "UnsyncLyrics"},
    // MusicBrainz
    {"MUSICBRAINZ_TRACKID", "MusicBrainzRecordingId"},
    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainzTrackId"},
    {"MUSICBRAINZ_ALBUMID", "MusicBrainzReleaseId"},
    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainzReleaseGroupId"},
    {"MUSICBRAINZ_ARTISTID", "MusicBrainzArtistId"},
    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainzReleaseArtistId"},
    {"MUSICBRAINZ_WORKID", "MusicBrainzWorkId"},
    {"RELEASETYPE", "MusicBrainzReleaseType"},
}};
// Where names share an item, the upper row is the one given back by vorbis_native_key. LABEL
// stands above ORGANIZATION, TRACKTOTAL above TOTALTRACKS and ORIGINALDATE above ORIGINALYEAR, so
// moving such rows changes which key is chosen for an item while reading stays the same.
static_assert(all_item_keys(vorbis_keys));

// ID3v2.4 frame ids as TagLib presents them (it reads ID3v2.3 and 2.2 frames
// under their 2.4 ids: TYER as TDRC, for one). TRCK, TPOS and MVIN hold a
// number, a "/" and a total; the total is the item after the number's.
constexpr std::array<NativeKey, 66> id3v2_frames = {{
    {"TALB", "AlbumTitle"},
    {"TSST", "SetSubtitle"},
    {"TIT1", "ContentGroup"},
    {"TIT2", "TrackTitle"},
    {"TIT3", "TrackSubtitle"},
    {"TOAL", "OriginalAlbumTitle"},
    {"TOPE", "OriginalArtist"},
    {"TOLY", "OriginalLyricist"},
    {"TSOA", "AlbumTitleSortOrder"},
    {"TSO2", "AlbumArtistSortOrder"},
    {"TSOT", "TrackTitleSortOrder"},
    {"TSOP", "TrackArtistSortOrder"},
    {"TSOC", "ComposerSortOrder"},
    {"TPE2", "AlbumArtist"},
    {"TPE1", "TrackArtist"},
    {"TCOM", "Composer"},
    {"TPE3", "Conductor"},
    {"TEXT", "Lyricist"},
    {"TPUB", "Publisher"},
    {"TRSN", "InternetRadioStationName"},
    {"TRSO", "InternetRadioStationOwner"},
    {"TPE4", "Remixer"},
    {"TPOS", "DiscNumber"},
    {"TRCK", "TrackNumber"},
    {"POPM", "Popularimeter"},
    {"TDRC", "RecordingDate"},
    {"TDRL", "ReleaseDate"},
    {"TDOR", "OriginalReleaseDate"},
    {"TSRC", "Isrc"},
    {"MVNM", "Movement"},
    {"MVIN", "MovementNumber"},
    {"TCMP", "FlagCompilation"},
    {"PCST", "FlagPodcast"},
    {"TOWN", "FileOwner"},
    {"TDTG", "TaggingTime"},
    {"TLEN", "Length"},
    {"TOFN", "OriginalFileName"},
    {"TMED", "OriginalMediaType"},
    {"TENC", "EncodedBy"},
    {"TSSE", "EncoderSettings"},
    {"TDEN", "EncodingTime"},
    {"WOAF", "AudioFileUrl"},
    {"WOAS", "AudioSourceUrl"},
    {"WCOM", "CommercialInformationUrl"},
    {"WCOP", "CopyrightUrl"},
    {"WOAR", "TrackArtistUrl"},
    {"WORS", "RadioStationUrl"},
    {"WPAY", "PaymentUrl"},
    {"WPUB", "PublisherUrl"},
    {"TCON", "Genre"},
    {"TKEY", "InitialKey"},
    {"TMOO", "Mood"},
    {"TBPM", "IntegerBpm"},
    {"TCOP", "CopyrightMessage"},
    {"TDES", "PodcastDescription"},
    {"TCAT", "PodcastSeriesCategory"},
    {"WFED", "PodcastUrl"},
    {"TGID", "PodcastGlobalUniqueId"},
    {"TKWD", "PodcastKeywords"},
    {"COMM", "Comment"},
    {"TLAN", "Language"},
    {"USLT", "Lyrics"},
    {"GRP1", "AppleId3v2ContentGroup"},
    // The totals after the "/" of TRCK, TPOS and MVIN: never frames of their own.
    {"TRCK/", "TrackTotal"},
    {"TPOS/", "DiscTotal"},
    {"MVIN/", "MovementTotal"},
}};
// The rows ending in "/" serve the direction from item to name: TrackTotal gives "TRCK/", and a
// caller has to take the slash as the second half of TRCK. A lookup by a four-character frame id
// cannot hit them, because the comparison is exact.
static_assert(all_item_keys(id3v2_frames));

// TXXX descriptions, ignoring ASCII case.
constexpr std::array<NativeKey, 22> id3v2_user_texts = {{
    {"CATALOGNUMBER", "CatalogNumber"},
    {"BARCODE", "Barcode"},
    {"ACOUSTID_ID", "AcoustId"},
    {"Acoustid Id", "AcoustId"},
    {"ACOUSTID_FINGERPRINT", "AcoustIdFingerprint"},
    {"Acoustid Fingerprint", "AcoustIdFingerprint"},
    {"ALBUMARTISTS", "AlbumArtists"},
    {"ARTISTS", "TrackArtists"},
    {"RELEASECOUNTRY", "ReleaseCountry"},
    {"MusicBrainz Album Release Country", "ReleaseCountry"},
    {"MusicBrainz Album Id", "MusicBrainzReleaseId"},
    {"MusicBrainz Release Group Id", "MusicBrainzReleaseGroupId"},
    {"MusicBrainz Artist Id", "MusicBrainzArtistId"},
    {"MusicBrainz Album Artist Id", "MusicBrainzReleaseArtistId"},
    {"MusicBrainz Work Id", "MusicBrainzWorkId"},
    {"MusicBrainz Album Type", "MusicBrainzReleaseType"},
    {"REPLAYGAIN_ALBUM_GAIN", "ReplayGainAlbumGain"},
    {"REPLAYGAIN_ALBUM_PEAK", "ReplayGainAlbumPeak"},
    {"REPLAYGAIN_TRACK_GAIN", "ReplayGainTrackGain"},
    {"REPLAYGAIN_TRACK_PEAK", "ReplayGainTrackPeak"},
    {"SCRIPT", "Script"},
    {"LICENSE", "License"},
}};
// No item here also has a row in id3v2_frames, so an item has either a frame of its own or a TXXX
// description. For AcoustId, AcoustIdFingerprint and ReleaseCountry the upper of two rows is the
// description given for writing.
static_assert(all_item_keys(id3v2_user_texts));

// RIFF INFO chunk ids.
constexpr std::array<NativeKey, 20> riff_info_ids = {{
    {"INAM", "TrackTitle"},
    {"IART", "TrackArtist"},
    {"IPRD", "AlbumTitle"},
    {"ICRD", "RecordingDate"},
    {"IPRT", "TrackNumber"},
    {"ITRK", "TrackNumber"},
    {"IFRM", "TrackTotal"},
    {"IGNR", "Genre"},
    {"ICMT", "Comment"},
    {"IMUS", "Composer"},
    {"ICOP", "CopyrightMessage"},
    {"ILNG", "Language"},
    {"IWRI", "Writer"},
    {"IPRO", "Producer"},
    {"IRTD", "Popularimeter"},
    {"TLEN", "Length"},
    {"ISRF", "OriginalMediaType"},
    {"ITCH", "EncodedBy"},
    {"ISFT", "EncoderSoftware"},
    {"ICNT", "ReleaseCountry"},
}};
// IPRT and ITRK are both read as TrackNumber. TLEN also occurs among the ID3v2 frames; separate
// tables keep the formats from answering for each other.
static_assert(all_item_keys(riff_info_ids));

// AIFF text chunk ids; a COMT chunk holds several comments.
constexpr std::array<NativeKey, 5> aiff_text_ids = {{
    {"NAME", "TrackTitle"},
    {"AUTH", "TrackArtist"},
    {"(c) ", "CopyrightMessage"},
    {"ANNO", "Comment"},
    {"COMT", "Comment"},
}};
// The space that ends "(c) " is part of the four-character id, and the exact lookup finds nothing
// without it.
static_assert(all_item_keys(aiff_text_ids));

// What an ID3v1 tag holds.
constexpr std::array<NativeKey, 7> id3v1_fields = {{
    {"title", "TrackTitle"},
    {"artist", "TrackArtist"},
    {"album", "AlbumTitle"},
    {"year", "Year"},
    {"comment", "Comment"},
    {"track", "TrackNumber"},
    {"genre", "Genre"},
}};
// Only the item column of this table is consulted, by has_native_key; there is no lookup by these
// names. The year counts as Year here, so RecordingDate has no place in an ID3v1 tag.
static_assert(all_item_keys(id3v1_fields));

// Scans from the top and returns the first row whose name satisfies `equal`, which is called with
// the table's name first. Taking a span lets one function serve tables of different lengths.
template <class Equal>
std::optional<ItemKey> item_of(std::span<const NativeKey> table, std::string_view native,
                               Equal equal) {
    for (const NativeKey& row : table) {
        if (equal(row.native, native)) return row.item;
    }
    return std::nullopt;
}

// For ids whose case and length both count: "trck" and "TRCK/" are each different from "TRCK".
constexpr auto exactly = [](std::string_view a, std::string_view b) { return a == b; };
// For Vorbis comment keys and TXXX descriptions, which files spell in differing case.
constexpr auto ignoring_case = [](std::string_view a, std::string_view b) {
    return equal_ignoring_ascii_case(a, b);
};

// The reverse of item_of, though not an exact inverse: the Vorbis key TOTALTRACKS is read as
// TrackTotal, and TrackTotal gives TRACKTOTAL, the first row with that item.
std::optional<std::string_view> native_of(std::span<const NativeKey> table, ItemKey item) {
    for (const NativeKey& row : table) {
        if (row.item == item) return row.native;
    }
    return std::nullopt;
}

bool holds_item(std::span<const NativeKey> table, ItemKey item) {
    return std::ranges::any_of(table, [item](const NativeKey& row) { return row.item == item; });
}

}  // namespace

// Spelling variants need rows of their own, as only case is ignored: "Album Artist" matches the
// row with the space, "albumartist" the one without, and both give AlbumArtist.
std::optional<ItemKey> vorbis_item_key(std::string_view key) {
    return item_of(vorbis_keys, key, ignoring_case);
}

// TXXX itself has no row and gives nothing; what such a frame means depends on its description,
// which id3v2_user_text_item_key looks up.
std::optional<ItemKey> id3v2_frame_item_key(std::string_view frame_id) {
    return item_of(id3v2_frames, frame_id, exactly);
}

std::optional<ItemKey> id3v2_user_text_item_key(std::string_view description) {
    return item_of(id3v2_user_texts, description, ignoring_case);
}

std::optional<ItemKey> riff_info_item_key(std::string_view id) {
    return item_of(riff_info_ids, id, exactly);
}

std::optional<ItemKey> aiff_text_item_key(std::string_view id) {
    return item_of(aiff_text_ids, id, exactly);
}

std::optional<std::string_view> vorbis_native_key(ItemKey item) {
    return native_of(vorbis_keys, item);
}

// The description is empty for a frame that has its own id and filled only beside "TXXX".
// TrackTitle gives TIT2 with no description, while Barcode gives TXXX with the description
// BARCODE.
std::optional<Id3v2NativeKey> id3v2_native_key(ItemKey item) {
    if (const auto frame = native_of(id3v2_frames, item)) return Id3v2NativeKey{*frame, {}};
    if (const auto description = native_of(id3v2_user_texts, item))
        return Id3v2NativeKey{"TXXX", *description};
    return std::nullopt;
}

// Answers from the same tables as the lookups, so a new row takes effect here without a change to
// this function.
bool has_native_key(MediaTagKind kind, ItemKey item) {
    switch (kind) {
        case MediaTagKind::VorbisComments:
            return holds_item(vorbis_keys, item);
        case MediaTagKind::Id3v2:
            // An ID3v2 item may live in either table, and both must be asked: Script, for one, is
            // found only among the TXXX descriptions.
            return holds_item(id3v2_frames, item) || holds_item(id3v2_user_texts, item);
        case MediaTagKind::RiffInfo:
            return holds_item(riff_info_ids, item);
        case MediaTagKind::AiffText:
            return holds_item(aiff_text_ids, item);
        case MediaTagKind::Id3v1:
            return holds_item(id3v1_fields, item);
        // These two kinds have no table here, so the answer is false for every item. Listing them
        // instead of using a default lets a compiler warn when a new kind is not handled.
        case MediaTagKind::Ape:
        case MediaTagKind::Mp4Ilst:
            break;
    }
    return false;
}

// True only for Comment in an ID3v2 tag, the one item whose native frame is COMM. Lyrics maps to
// USLT and gives false, as does an item without any ID3v2 name.
bool holds_one_text(MediaTagKind kind, ItemKey item) {
    if (kind != MediaTagKind::Id3v2) return false;
    const auto native = id3v2_native_key(item);
    return native && native->frame_id == "COMM";
}

}  // namespace kelu::media
