// An edit request applied to an APEv2 item list in memory, before anything is
// written: the modelled fields (top-level members and "__values"), custom
// items ("__custom") and the picture list ("__artwork"). Every check runs
// before the caller writes the tag back, so a refused request leaves the
// stream untouched. A member that asks for what is stored changes nothing and
// is never refused, also on a read-only tag.
//
// Item order afterwards: the untouched items in their order, then the fields
// set anew (table order), the custom items set anew (request order) and, when
// the picture list changed, every picture (element order).
#pragma once

#include "ape_items.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// True when a key of the "__values" object is none of the twelve multi-value
// fields.
bool has_unknown_multi_value_field(const JsonValue& values);

// Applies the edits to the list; whether anything changed. Checks, in this
// order: "Edits must be an object", "Unknown metadata field", "__values must
// be an object", "__custom must be an object"; then the fields in table order
// ("Multiple-value editing unavailable for this field", the value-list texts,
// "Fields must be strings", "Invalid metadata field", "<field> is
// read-only"), "Unknown multiple-value field", the custom items and the
// pictures (ape_artwork_edits.hpp).
Result<bool> apply_ape_edits(ApeTagItems& tag, const JsonValue& edits);

}  // namespace kelu::media
