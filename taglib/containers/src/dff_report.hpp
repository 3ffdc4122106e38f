// The report of a DSDIFF file: the ID3 model's view of the tag in its ID3
// chunk (the rich view, or the review of a legacy tag) with the container's
// facts laid onto it: the container keys, the native "DIIN" title and artist
// (the primary values of a file without an ID3 chunk), the "nativeDff"
// summary, the read-only reasons and further warnings, raw entries of the
// native texts and the top-level chunks, and the edit switches turned off
// when the source is read only.
#pragma once

#include "dff_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// With a rich view the members stand: the view's up to "ok", "nativeDff"
// (where "audioOffset" stood), the view's others, then "format", "tagType",
// "requiresConversion", "sourceReadOnly", "artworkWritable". A legacy review
// keeps its "requiresConversion" and "artworkWritable" in place.
Result<JsonValue> dff_report(const DffLayout& layout);

}  // namespace kelu::containers
