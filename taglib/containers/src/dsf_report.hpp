// The report of a DSF file: the ID3 model's view of its tag (the rich view,
// or the review of a legacy tag) with the container's members laid onto it
// and every edit switch off when the file cannot be rewritten safely.
#pragma once

#include "dsf_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Members of a rich view end "... ok, artworkWritable, fields, artwork,
// multiple, raw, custom, warnings, writableFields, format, tagType,
// sourceReadOnly, requiresConversion": "artworkWritable" takes the place of
// the view's "audioOffset". The layout's warnings follow the view's own, and
// a legacy tag adds one more after them.
Result<JsonValue> dsf_report(const DsfLayout& layout);

}  // namespace kelu::containers
