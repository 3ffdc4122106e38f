// The MP4 report: what an item list holds, what an editor could write back,
// and which items are custom.
#pragma once

#include <string_view>
#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"
#include "tag_items.hpp"

namespace kelu::media {

// Whether a field could be written back: never for a field MP4 cannot hold;
// always when no atom holds it yet; else every atom that holds its item (an
// edit replaces them all) must be one integer (bpm), one other-data entry of
// 6 or 8 bytes (disc) or of 8 bytes (track), "gnre" genre numbers that each
// read as a genre, or texts that an edit's value list could hold.
bool mp4_field_is_writable(const std::vector<IlstAtom>& atoms, std::string_view field,
                           ItemKey item);

// The "artwork" list of the atoms' report, failing as the report would
// (check_mp4_metadata_limits, "Embedded artwork exceeds 64 pictures").
Result<JsonValue> mp4_covr_artwork_entries(const std::vector<IlstAtom>& atoms);

// The report of the atoms (after check_mp4_metadata_limits): fields, value
// lists, writable fields, custom items (freeform atoms no item key stands
// for), artwork (the pictures of "covr"; more than 64 fail with "Embedded
// artwork exceeds 64 pictures"), raw atoms and warnings; the first 512 atoms
// are listed.
Result<JsonValue> mp4_ilst_report(const std::vector<IlstAtom>& atoms);

// The members of mp4_ilst_report's report that ReportScope::CustomItems
// keeps ("ok", "customNameStyle", "custom"), failing as it fails.
Result<JsonValue> mp4_custom_items_report(const std::vector<IlstAtom>& atoms);

// A report of a layout an editor could not keep byte for byte: marked
// "sourceReadOnly", with nothing writable and a warning that says so.
void mark_mp4_report_read_only(JsonValue& report);

}  // namespace kelu::media
