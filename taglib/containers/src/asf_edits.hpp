// Edits of an ASF Header Object in memory. An edit object is flat: the 22
// modelled field keys (each a string that becomes the field's one value, ""
// removing it), "__values" (multi-value keys to their complete new lists),
// "__custom" (custom names to their lists) and "__artwork" (the complete new
// picture list). Members are applied in a fixed order whatever their order in
// the object: fields in table order, then customs in request order, then
// artwork. An edit that changes no stored value never fails for read-only
// reasons and leaves the objects as they were.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "asf_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Replaces every value of the name: the first value of a Content Description
// name goes into the first top-level Content Description Object (made when
// missing), the first value of any other name into an Extended Content
// Description attribute (a Metadata Library one when its UTF-16 form needs
// 65,536 bytes or more), later values into Metadata Library attributes in
// list order. Every value is a Unicode string, unscoped. An empty list only
// removes. Fails with a message of encode_asf_attribute.
Status set_asf_values(std::vector<AsfObject>& objects, std::string_view name,
                      const std::vector<std::string>& texts);

// Clears every Content Description field of that name and removes every
// attribute of that name, through Header Extensions; emptied objects stay.
void remove_asf_attribute(std::vector<AsfObject>& objects, std::string_view name);

// The same objects: GUIDs, body kinds and every stored byte and field.
bool asf_objects_equal(const std::vector<AsfObject>& a, const std::vector<AsfObject>& b);

// Checks the edit object and applies it to the layout's objects. Errors, in
// the order they can arise: "Edits must be an object", "Unknown ASF edit
// field", "{member} must be an object", "Unknown ASF multiple-value field",
// "ASF exceeds 64 pictures", "Fields must be strings", "Invalid ASF field",
// the value rule's message, "Protected/unmodeled ASF is read only", "At most
// 128 custom edits are supported", the custom name rule's message,
// "Reserved/duplicate ASF custom name", "ASF is read only", "ASF native
// artwork is read only", "Artwork must be an array", "At most 64 pictures are
// supported", the artwork record's messages; and the messages of
// current_asf_values and of the encoder's attribute records.
Status apply_asf_edits(AsfLayout& layout, const JsonValue& edits);

}  // namespace kelu::containers
