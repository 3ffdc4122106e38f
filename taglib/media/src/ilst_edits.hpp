// An edit request planned against an MP4 item list before anything is
// written: the modelled fields (top-level members and "__values"), custom
// freeform items ("__custom") and the cover art ("__artwork"). The result is
// the item list the file should hold; every check runs before the caller
// writes it, so a refused request leaves the stream untouched. A member that
// asks for what is stored changes nothing and is never refused.
//
// A field's edit replaces every atom that stands for its item (the title's
// "©nam" atoms, the genre's "©gen" and "gnre" atoms, whatever their letter
// case), so a field is written only where all of them could be written back.
//
// Atom order afterwards: the untouched atoms in their order, then the atoms
// set anew: fields (table order), value lists and custom items (request
// order), the cover art.
#pragma once

#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// The item list the edits ask for. Errors, in this order: "Edits must be an
// object", "Unknown metadata field", "__values must be an object",
// "__custom must be an object"; the fields in table order ("Fields must be
// strings", "Invalid metadata field" (also for a text, not a number, of more
// than 4,096 characters, which would make its atom one that no edit may
// replace), "<field> has unsupported data; original preserved", the numeric
// texts of ilst_numbers.hpp); the value
// lists ("Unknown multiple-value field", parse_edit_values' texts,
// "Multiple-value field contains unsupported data"); the custom items
// ("At most 128 custom edits are supported", parse_mp4_custom_name's texts,
// "Duplicate MP4 custom identity", parse_edit_values' texts, "Atom contains
// non-text data; it is read only"); the cover art (ilst_artwork_edits.hpp).
Result<std::vector<IlstAtom>> apply_mp4_edits(const std::vector<IlstAtom>& atoms,
                                              const JsonValue& edits);

}  // namespace kelu::media
