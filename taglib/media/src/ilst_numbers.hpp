// The numeric fields of an MP4 item list as an edit writes them: the tempo
// ("tmpo", a signed big-endian integer, type 21) and the track and disc
// numbers ("trkn", "disk": 8 bytes of implicit data, type 0, holding two
// reserved bytes, the number, the total and two more reserved bytes, each
// of the middle two 16 bits).
#pragma once

#include <string_view>

#include "ilst_atoms.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// bpm, track and disc.
bool is_mp4_numeric_field(std::string_view field);

// The atom a numeric field's non-empty edit text asks for: "N" or "N/T",
// each an unsigned decimal of at most 65,535 with an optional leading "+"
// (leading zeros allowed); without "/" there is no total (stored as 0).
// Errors, in this order: "MP4 numeric values must be 0–65535" (the number),
// "BPM cannot have a total", "MP4 totals must be 0–65535". A tempo above
// 32,767 takes 4 bytes, so that it reads back as the number it is.
Result<IlstAtom> mp4_numeric_atom(std::string_view field, std::string_view text);

}  // namespace kelu::media
