// The inspect command's report: the primary fields of the leading tag.
#pragma once

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"

namespace kelu::tagtool {

// The tag's primary fields (title, artist, album, year, track, genre,
// comment) that it holds, in the tag's order, each with its text; an empty
// object for a file without a leading tag.
JsonValue inspect_report(const id3::Id3v2Tag& tag);

}  // namespace kelu::tagtool
