// Compatibility plans: the target version and encoding of a conversion, the
// page of the report to show, and the user's answer for each frame.
//
//   {"version": 3 | 4,                          required
//    "encoding": "utf16" | "latin1" | "utf8",   utf8 only with 4; by default
//                                               utf16 for 3, utf8 for 4
//    "page": 0-128,                             0 by default
//    "resolutions": {"<frame index>": "drop" | "archive" | "first" |
//                    "literal" | "split" | "reduce"}}
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/result.hpp"
#include "kelu/tagtool/frame_conversion.hpp"
#include "kelu/tagtool/text_conversion.hpp"

namespace kelu::tagtool {

inline constexpr std::uint64_t max_compatibility_page = 128;

// A plan that passed every check.
struct CompatibilityPlan {
    TargetFormat target;
    std::string encoding;  // the plan's word, or the default
    std::uint64_t page = 0;
    std::vector<std::optional<Decision>> resolutions;  // one per source frame
};

// The plan object checked for a tag of `frame_count` frames. The checks run
// in this order, the first failing one giving its text: "Unknown
// compatibility option", "Choose ID3v2.3 or ID3v2.4" (version absent or not
// the unsigned integer 3 or 4), "Encoding must be a string", "Page must be
// an integer from 0 to 128", "Choose UTF-16 or Latin-1 for v2.3; UTF-8 is
// available in v2.4", "Resolutions must be an object", "Invalid frame
// resolution" (a name that is not the canonical decimal form of a frame
// index, or a word that is not a plan word).
Result<CompatibilityPlan> read_compatibility_plan(const JsonValue& plan, std::size_t frame_count);

}  // namespace kelu::tagtool
