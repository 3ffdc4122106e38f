// ID3v1 plans: what should become of a file's ID3v1 tail. "preserve" keeps
// it as it is, "remove" drops it, and "sync" writes a new tail from explicit
// values for all seven fields. Every field that cannot be written without
// loss becomes an issue with its reasons, which the plan resolves with an
// override text or named choices; the plan is ready when no issue remains.
// Nothing is written to the file: the report says what the tail would be.
//
// Plan (every key optional, no others):
//   "action":      "preserve" (the default), "sync" or "remove"
//   "version":     sync only, "1.0" or "1.1" (the default)
//   "fields":      sync only, required: title, artist, album, year, track,
//                  genre, comment, each a text or a list of at most 64 texts
//   "overrides":   sync only: field -> the text to write instead
//   "resolutions": sync only: field -> choice words, among "first" (take the
//                  first of several values), "truncate" (title, artist,
//                  album, comment: cut to the width), "year" (keep the four
//                  digits of a 2004-05-06 date) and "track" (keep 7 of 7/12)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

// For a sync: "ok", "ready", "action", "requestedVersion", "original" (the
// review of the file's tail), "target" (the review of the new tail, or null
// when not ready), "removedBytes" (128 when the file has a tail, else 0),
// "issues" ([{"field","reasons"}]), "unresolved" (the number of issues),
// "changes" (one {"field","source","override","choices"} per field).
// For preserve and remove: "ok", "ready" (true), "action", "original",
// "target" (preserve: the original again; remove: the review of no tail),
// "removedBytes" (remove: 128 when there is a tail; preserve: 0),
// "unresolved" (0), "changes" (empty).
using Id3v1PlanReport = JsonValue;

struct Id3v1PlanOutcome {
    Id3v1PlanReport report;
    // The 128 bytes the file would end with: the existing tail for preserve,
    // the new one for a ready sync; none after remove, for a sync that is not
    // ready, and when preserve finds no tail.
    std::optional<std::string> tail;
};

// The plan applied to the last bytes of a file (at most 128, as for
// review_id3v1_tail). Plan errors fail the call, the first failing field in
// processing order deciding the message; field problems a user can resolve
// are issues in the report.
Result<Id3v1PlanOutcome> apply_id3v1_plan(std::string_view tail_bytes, const JsonValue& plan);

}  // namespace kelu::tagtool
