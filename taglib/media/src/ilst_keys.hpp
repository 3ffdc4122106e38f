// MP4 item identities and the item keys they stand for, and what follows
// from that table: the tag model of an item list, the freeform names that
// custom items may not take, and the rule for custom names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"
#include "tag_items.hpp"

namespace kelu::media {

// The item key of an identity text ("©nam", "----:com.apple.iTunes:ISRC"),
// matched ignoring ASCII case.
std::optional<ItemKey> mp4_item_key(std::string_view ident_text);

// The identity text an item is stored under (the first one the table gives
// it); none for an item MP4 cannot hold (the publisher, for one).
std::optional<std::string_view> mp4_ident_of_item(ItemKey item);

// Whether the atom stands for the item (its identity text maps to it).
bool mp4_atom_holds_item(const IlstAtom& atom, ItemKey item);

// The identity an identity text of the key table names: "----:" + mean +
// ":" + name, or four ISO-8859-1 characters.
Mp4Ident mp4_ident_of_text(std::string_view ident_text);

// The ID3v1 genre a "gnre" entry names: two bytes, not text, holding the
// genre's number plus one. None for any other entry.
std::optional<std::string> mp4_genre_number_name(const Mp4Data& data);

// The item list as a tag: the texts of every atom that stands for an item
// (integers as decimal text); "trkn" and "disk" as their number and total
// (each when not 0); "gnre" as its ID3v1 genre's name; the pictures of
// "covr" atoms.
ItemTag mp4_item_tag(const std::vector<IlstAtom>& atoms);

// Every freeform identity of the table, in item-key order: the full
// "----:namespace:name" text, then the name alone when the namespace is the
// standard one.
JsonValue mp4_freeform_names_of_keys();

// A custom item's name as an edit spells it: a plain name (in the standard
// namespace) or "----:namespace:name". Errors: check_custom_name's; "Use
// ----:namespace:name for MP4 freeform tags"; "Use a plain name or
// ----:namespace:name"; "MP4 namespace/name must be nonempty and have no edge
// spaces"; "Reserved MP4 name; use its dedicated field".
Result<Mp4Ident> parse_mp4_custom_name(std::string_view text);

}  // namespace kelu::media
