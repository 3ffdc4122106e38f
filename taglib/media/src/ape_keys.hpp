// The APE keys the adapter knows: the key of each modelled field, the picture
// keys by picture type, and the keys that never count as custom items.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kelu::media {

// The modelled fields with their APE keys, in report order (the order of the
// report's fields, of "writableFields" and of the editor's field pass).
struct ApeFieldKey {
    std::string_view field;
    std::string_view key;
};
extern const std::array<ApeFieldKey, 22> ape_field_keys;

// The APE key of a modelled field key; none for any other text.
std::optional<std::string_view> ape_item_key_for_field(std::string_view field);

// The picture keys; the position is the picture type ("Cover Art (Front)" is 3).
extern const std::array<std::string_view, 21> cover_art_keys;

// The picture type of a key that matches a picture key in any ASCII letter
// case; none for every other key.
std::optional<std::uint8_t> cover_art_type(std::string_view key);

// The keys the common item vocabulary gives APE tags, in its order, repeats
// included (68 entries).
extern const std::array<std::string_view, 68> known_ape_keys;

// True when the key, in any ASCII letter case, is one of known_ape_keys,
// "ALBUMARTIST" or "ALBUM ARTISTS", the key of a modelled field, a picture
// key, or "OggS", "TAG", "ID3" or "MP+": the keys that are never custom items
// and that a custom edit may not name.
bool is_modelled_or_reserved_ape_key(std::string_view key);

// The report's "reservedCustomNames": known_ape_keys, the field keys, the
// picture keys, then "ID3", "TAG", "OGGS" and "MP+" (115 names, with repeats).
extern const std::array<std::string_view, 115> reserved_ape_custom_names;

}  // namespace kelu::media
