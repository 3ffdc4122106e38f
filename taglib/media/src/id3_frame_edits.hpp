// What an edit plan does to the frames of an ID3v2 tag: only the frames of
// the fields that change are replaced, and the picture frames when the
// picture list changes; every other frame is copied as stored, flags and
// all. The tag is our own parse of the stored bytes; the items it is compared
// with are what TagLib read of the same tag.
#pragma once

#include <string>

#include "generic_edit_plan.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// The new frame area: the kept frames in their order, then one frame per
// changed field, its values as one list (a number and its total share one
// TRCK or TPOS frame; a date goes to TYER in an ID3v2.3 tag; a comment is one
// text, COMM with language "eng" and the empty descriptor, which replaces
// every comment the field read); then the new picture list,
// each picture kept byte for byte where a stored APIC frame holds it. `snapshot` is the
// tag's items as reported before the edits. Refused before anything is
// written: "Flagged TXXX cannot be edited" (a changed catalog or barcode
// beside a TXXX frame whose description cannot be read), "Flagged or
// unreadable APIC cannot be edited" (a reported picture no stored frame
// holds, when the list changes), "Too many ID3 frames".
Result<std::string> rewrite_id3v2_frames(const id3::Id3v2Tag& tag, const ItemTag& snapshot,
                                         const GenericEditPlan& plan);

}  // namespace kelu::media
