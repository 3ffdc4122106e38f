// The custom-items report of a FLAC stream in its plain layout, answered
// from the metadata blocks alone: neither TagLib nor the bytes of a picture
// are read.
#pragma once

#include <optional>

#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// The plain layout: "fLaC" at the start, STREAMINFO first, then blocks none
// of which is empty or of type 127, all inside the stream, up to the one
// flagged last, with a comment block or a picture among them. TagLib reads
// every such stream as a FLAC file and the whole report's tag is its comment
// list, so the answer is that report's (its custom entries, or the picture
// bounds' failure). None for any other stream, and for blocks the whole
// path would refuse, which it then answers; a stream failure is the answer.
Result<std::optional<JsonValue>> plain_flac_custom_items(const media_io::CallerStream& stream);

}  // namespace kelu::media
