// Legacy plans: the conversion of a leading tag that the plain parser refuses
// (ID3v2.2, unsynchronisation, an extended header, the experimental flag, a
// footer, per-frame encodings) into an ordinary ID3v2.3 or 2.4 tag. The tag
// is normalised, then reviewed like any other by the compatibility review; a
// legacy source adds two decisions of its own: acknowledging the
// normalisation, and whether the complete source tag is kept in one private
// archive frame of the result. Nothing is written to a file.
//
// Plan: a compatibility plan (kelu/tagtool/compatibility_plan.hpp) with two
// more members, both optional:
//   "normalize":     true acknowledges the normalisation; absent counts as false
//   "archiveSource": true keeps the whole source tag, false does without;
//                    absent leaves the decision open
#pragma once

#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

// The compatibility report of the normalised tag, with "sourceVersion" the
// legacy source's major version (2, 3 or 4), then "sourceFlags",
// "sourceBytes" (the whole source tag, footer included), "normalizationNotes",
// "sourceFrameIds" (of the report's page), "normalizeAcknowledged",
// "sourceArchiveDecision" (null while open), "sourceArchiveScope",
// "structuralUnresolved" (0 to 2) and "sourceArchived". Every issue and change
// of the page ends with "sourceFrame" and "normalization", the frame's source
// identifier and its normalisation notes. "ready" is false and "target" null
// while a structural decision is open.
using LegacyPlanReport = JsonValue;

struct LegacyPlanOutcome {
    LegacyPlanReport report;
    std::string tag;  // the resulting tag; empty when the report is not ready
};

// The plan applied to the leading-tag bytes (as the legacy header rule reads
// them). The plan is taken by value: its two legacy members are taken out and
// the rest goes to the compatibility review. Errors: the normalisation's,
// "Normalize must be a boolean", "ArchiveSource must be a boolean", the
// compatibility review's, "Original-tag archive would exceed the 16 MiB target
// bound; explicitly omit the archive or reduce other output", and the parser's
// should the tag with the archive not parse.
Result<LegacyPlanOutcome> convert_legacy_tag(std::string_view tag_bytes, JsonValue plan);

}  // namespace kelu::tagtool
