// Plan files: read within the limit of the command they serve and decoded
// from JSON text or a complete generic QXT snapshot. A plan is always a file
// named on the command line, never standard input ("-" is a file named -).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

enum class PlanKind { Compatibility, Id3v1, Legacy };

inline constexpr std::size_t compatibility_plan_limit = 33554432;  // 32 MiB
inline constexpr std::size_t legacy_plan_limit = 33554432;         // 32 MiB
inline constexpr std::size_t id3v1_plan_limit = 524288;            // 512 KiB

// The most bytes a plan of this kind may hold; a plan of exactly the limit
// is accepted.
std::size_t plan_byte_limit(PlanKind kind);

// The plan object in the bytes. Errors: "Compatibility plan exceeds 32 MiB",
// "Legacy plan exceeds 32 MiB", "ID3v1 plan exceeds 512 KiB" beyond the
// limit; the structured input's error when the bytes do not decode; "Plan
// must be a JSON object" (compatibility) or "Plan must be an object" (id3v1,
// legacy) for any other value.
Result<JsonValue> decode_plan(std::string bytes, PlanKind kind);

// Reads at most the limit and one byte more of the file, so that an oversized
// plan is refused without reading it whole, then decodes it as decode_plan.
// The file is opened without waiting and only a regular file is read:
//   read "plan.fifo": Not a regular file
// An unreadable file fails with the operating system's error.
Result<JsonValue> read_plan(const std::string& path, PlanKind kind);

}  // namespace kelu::tagtool
