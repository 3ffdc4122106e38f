// Pictures in an APEv2 tag: binary items under the picture keys, holding a
// description, one NUL byte and the picture.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ape_items.hpp"
#include "kelu/json_value.hpp"

namespace kelu::media {

// One picture item and its report entry. The item is the list's own, valid
// while the list stands unchanged: pictures are large, and only an edit that
// keeps one needs a copy.
struct ApeArtworkRecord {
    const ApeTagItem* item = nullptr;
    JsonValue entry;
};

// The MIME type of picture bytes by their signature: "image/png",
// "image/jpeg", "image/gif", "image/bmp" or "image/tiff"; the empty text for
// anything else.
std::string_view sniff_picture_mime(std::string_view data);

// The record of a binary item whose key is a picture key (in any ASCII letter
// case; its position gives the picture type); none for every other item. A
// value with a NUL byte is the description (UTF-8; else the empty text and
// the entry read-only), the NUL and the picture, whose MIME type is sniffed;
// a value without one is all picture, with empty MIME type and description.
// The entry is artwork_entry's with source index 0, read-only also when the
// item is.
std::optional<ApeArtworkRecord> ape_artwork_entry(const ApeTagItem& item);

// The records of every picture item of `tag` in list order, each entry's
// "sourceIndex" its position among them.
std::vector<ApeArtworkRecord> ape_artwork_entries(const ApeTagItems& tag);

}  // namespace kelu::media
