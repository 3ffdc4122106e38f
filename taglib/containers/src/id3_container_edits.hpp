// The edit check that the DSF and DSDIFF editors share: every member of an
// edit request is checked against the container's report before anything is
// written, and a request whose members all repeat the report changes nothing.
#pragma once

#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// The two texts in which the containers' checks differ.
struct Id3EditTexts {
    std::string_view unknown_value_field;  // a "__values" key that takes no value list
    std::string_view invalid_field;  // a member that names no field, or whose value is no text
};

// Whether any member of the edit object changes what the report shows. Every
// member is checked, in order, also after the first change; the first failing
// check is the error:
// - "__lyrics" and "__chapters" must be lists ("Lyrics edits must be an
//   array", "Chapter edits must be an array") and change when they differ from
//   the report's "lyrics" and "chapters";
// - "__values" and "__custom" must be objects ("Value edits must be objects");
//   each list must pass parse_edit_values; each "__values" key must take a
//   value list and changes when it differs from its "multiple" list; each
//   "__custom" name must pass check_custom_name and changes unless a "custom"
//   entry of that key holds exactly those values;
// - "__artwork" changes when it differs from the report's "artwork";
// - "__chapterRepair" always changes;
// - any other member must name a member of the report's "fields" and hold a
//   text, and changes when it differs from it.
// Equality is JSON equality; a member the report lacks compares as null.
Result<bool> id3_edits_change_report(const JsonValue& edits, const JsonValue& report,
                                     const Id3EditTexts& texts);

}  // namespace kelu::containers
