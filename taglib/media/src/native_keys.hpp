// Each tag kind's native keys and the item keys they stand for: one table per
// kind, in native_keys.cpp. A row reads "this native key holds that item";
// where several native keys hold one item, the first row is the key an edit
// writes and the others are only read.
#pragma once

#include <optional>
#include <string_view>

#include "media_file_type.hpp"
#include "tag_items.hpp"

namespace kelu::media {

// A Vorbis comment key, matched ignoring ASCII case.
std::optional<ItemKey> vorbis_item_key(std::string_view key);

// An ID3v2 frame id (text, comment, lyrics, URL and rating frames), and the
// description of a TXXX frame (matched ignoring ASCII case).
std::optional<ItemKey> id3v2_frame_item_key(std::string_view frame_id);
std::optional<ItemKey> id3v2_user_text_item_key(std::string_view description);

// A RIFF INFO chunk id and an AIFF text chunk id.
std::optional<ItemKey> riff_info_item_key(std::string_view id);
std::optional<ItemKey> aiff_text_item_key(std::string_view id);

// The key an edit writes an item under (the first row of the kind's table
// that holds it), or none. For ID3v2 a frame id ("TIT2"; "TRCK/" for the
// total after the number of a TRCK frame), else the description of a TXXX
// frame.
std::optional<std::string_view> vorbis_native_key(ItemKey item);
struct Id3v2NativeKey {
    std::string_view frame_id;     // "TXXX" for a user text
    std::string_view description;  // of the user text; empty for every other frame
};
std::optional<Id3v2NativeKey> id3v2_native_key(ItemKey item);

// Whether the tag kind has a native key for the item (a key an edit could
// write it under). Defined for the ID3v2, Vorbis comment, RIFF INFO, AIFF
// text and ID3v1 kinds; false for every other kind.
bool has_native_key(MediaTagKind kind, ItemKey item);

// Whether the tag kind keeps one text of the item where it keeps every other
// item's values as a list: an ID3v2 comment frame holds one text, and a tag
// holds one such frame per language and descriptor (readers take its text
// up to the first NUL).
bool holds_one_text(MediaTagKind kind, ItemKey item);

}  // namespace kelu::media
