// The "__artwork" member of an edit request on an MP4 item list: the whole
// new list of cover pictures, written as the data children of one "covr"
// atom (PNG as type 14, JPEG as type 13). MP4 pictures carry no picture type
// and no description.
#pragma once

#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// Applies the member when there is one. A list that repeats the report's
// "artwork" entries changes nothing. Otherwise, in this order: "Artwork must
// be an array", "At most 64 pictures are supported", "Artwork has unsupported
// data; original preserved" (a "covr" atom holds data that is no picture,
// which the report does not show and the new list would drop), then per
// element parse_artwork_edit's texts and "MP4 pictures have no type or
// description; use Other and an empty description". An empty list removes
// the cover art. The current list is built as the report builds it, and
// fails as it does.
Status apply_mp4_artwork_edits(std::vector<IlstAtom>& atoms, const JsonValue& edits);

}  // namespace kelu::media
