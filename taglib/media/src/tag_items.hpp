// The tag model every report of the adapter's TagLib path is built from: a
// tag as an ordered list of items, each under one of the item keys below, and
// an ordered list of pictures. Each tag kind's native keys map to these item
// keys through its own table (native_keys.hpp); a native entry without an item
// key is no item (Vorbis comments report such entries as custom comments).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_file_type.hpp"

namespace kelu::media {

// An item key is one of these names, which reports print as they stand; the
// order is the one reports list keys in.
using ItemKey = std::string_view;

inline constexpr std::array<std::string_view, 109> item_key_names = {
    "AlbumTitle",
    "SetSubtitle",
    "ShowName",
    "ContentGroup",
    "TrackTitle",
    "TrackSubtitle",
    "OriginalAlbumTitle",
    "OriginalArtist",
    "OriginalLyricist",
    "AlbumTitleSortOrder",
    "AlbumArtistSortOrder",
    "TrackTitleSortOrder",
    "TrackArtistSortOrder",
    "ShowNameSortOrder",
    "ComposerSortOrder",
    "AlbumArtist",
    "AlbumArtists",
    "TrackArtist",
    "TrackArtists",
    "Arranger",
    "Writer",
    "Composer",
    "Conductor",
    "Director",
    "Engineer",
    "Lyricist",
    "MixDj",
    "MixEngineer",
    "Performer",
    "Producer",
    "Publisher",
    "Label",
    "InternetRadioStationName",
    "InternetRadioStationOwner",
    "Remixer",
    "DiscNumber",
    "DiscTotal",
    "TrackNumber",
    "TrackTotal",
    "Popularimeter",
    "ParentalAdvisory",
    "RecordingDate",
    "Year",
    "ReleaseDate",
    "OriginalReleaseDate",
    "Isrc",
    "Barcode",
    "AcoustId",
    "AcoustIdFingerprint",
    "CatalogNumber",
    "Work",
    "Movement",
    "MovementNumber",
    "MovementTotal",
    "ReleaseCountry",
    "MusicBrainzRecordingId",
    "MusicBrainzTrackId",
    "MusicBrainzReleaseId",
    "MusicBrainzReleaseGroupId",
    "MusicBrainzArtistId",
    "MusicBrainzReleaseArtistId",
    "MusicBrainzWorkId",
    "MusicBrainzReleaseType",
    "FlagCompilation",
    "FlagPodcast",
    "FileOwner",
    "TaggingTime",
    "Length",
    "OriginalFileName",
    "OriginalMediaType",
    "EncodedBy",
    "EncoderSoftware",
    "EncoderSettings",
    "EncodingTime",
    "ReplayGainAlbumGain",
    "ReplayGainAlbumPeak",
    "ReplayGainTrackGain",
    "ReplayGainTrackPeak",
    "R128TrackGain",
    "R128AlbumGain",
    "AudioFileUrl",
    "AudioSourceUrl",
    "CommercialInformationUrl",
    "CopyrightUrl",
    "TrackArtistUrl",
    "RadioStationUrl",
    "PaymentUrl",
    "PublisherUrl",
    "Genre",
    "InitialKey",
    "Color",
    "Mood",
    "Bpm",
    "IntegerBpm",
    "CopyrightMessage",
    "License",
    "PodcastDescription",
    "PodcastSeriesCategory",
    "PodcastUrl",
    "PodcastGlobalUniqueId",
    "PodcastKeywords",
    "Comment",
    "Description",
    "Language",
    "Script",
    "Lyrics",
    "UnsyncLyrics",
    "AppleXid",
    "AppleId3v2ContentGroup",
};

constexpr bool is_item_key(std::string_view name) {
    for (std::string_view key : item_key_names) {
        if (key == name) return true;
    }
    return false;
}

// The position of a key in item_key_names (item_key_names.size() for none).
constexpr std::size_t item_key_index(std::string_view name) {
    for (std::size_t i = 0; i < item_key_names.size(); ++i) {
        if (item_key_names[i] == name) return i;
    }
    return item_key_names.size();
}

// One item: its key and its text, or none for a value that is no text (the
// bytes of a rating, the locator of a URL frame).
struct TagItem {
    ItemKey key;
    std::optional<std::string> text;

    bool operator==(const TagItem&) const = default;
};

// A picture as its tag stores it: the stored MIME text (empty for none), the
// picture type code, the description and the image bytes.
struct TagPicture {
    std::string mime;
    std::uint32_t type = 0;
    std::string description;
    std::string data;

    bool operator==(const TagPicture&) const = default;
};

struct ItemTag {
    MediaTagKind kind = MediaTagKind::Id3v2;
    std::vector<TagItem> items;
    std::vector<TagPicture> pictures;
    // The stored tag gives more items than these: its reader stopped at a
    // bound (an AIFF's text records). A report of it says so, and no tag of
    // another kind is made from it, since that tag would lack the rest.
    bool limited = false;
};

// The texts of the items under `key`, in item order; items that are no text
// are passed over.
std::vector<std::string> item_texts(const ItemTag& tag, ItemKey key);

// The first text under `key`, or the empty text.
std::string first_item_text(const ItemTag& tag, ItemKey key);

bool has_item(const ItemTag& tag, ItemKey key);

// Removes every item under `key`; the others keep their order.
void remove_items(ItemTag& tag, ItemKey key);

}  // namespace kelu::media
