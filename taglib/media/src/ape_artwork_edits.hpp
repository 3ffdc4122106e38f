// The "__artwork" member of an edit request on an APEv2 item list: the whole
// new picture list, one picture per picture type, each either kept as stored
// (an element that repeats its current entry, named by "sourceIndex") or made
// from the element's picture.
#pragma once

#include "ape_items.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// Applies the member when there is one; whether the list changed. A list
// that repeats the current entries changes nothing. Otherwise, in this order:
// "Artwork must be an array" (checked first), "APE artwork is read-only" (the
// tag, a picture item, or a text or locator item under a picture key, which
// the new list would replace, is read-only), "APE permits one picture per
// type (21 types)", then per element "Invalid picture type", "APE permits
// only one picture of each type", the picture record's texts and "Artwork
// exceeds 16 MiB". Every item under a picture key then gives way to the new
// pictures, appended in element order.
Result<bool> apply_ape_artwork_edits(ApeTagItems& tag, const JsonValue& edits);

}  // namespace kelu::media
