// The media report of a CAF file, built from its layout alone: the 22
// modelled fields read from the information entries, which of them may be
// written, the custom and raw entries, and the reasons that keep values read
// only. It never fails: every problem of a stored value is a warning or a
// read-only flag.
#pragma once

#include "caf_layout.hpp"
#include "kelu/json_value.hpp"

namespace kelu::containers {

// The report's members, in order: "ok", "format", "tagType", "fields",
// "multiple", "writableFields", "multiWritableFields", "customNameStyle",
// "reservedCustomNames", "custom", "customWritable", "customMultiple",
// "artwork", "artworkWritable", "artworkWarning", "raw", "warnings",
// "sourceReadOnly", "valueSeparator".
JsonValue caf_report(const CafLayout& layout);

}  // namespace kelu::containers
