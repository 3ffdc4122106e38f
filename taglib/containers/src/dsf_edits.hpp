// The DSF editor: an edit request checked against the file's report, the tag
// rewritten by the ID3 model, and two spans of the stream replaced in place:
// the tag (appended at the end of the data chunk for a file that had none),
// then the 16 header bytes that hold the file size and the metadata pointer.
// The stream is then parsed again and must show exactly what was written.
#pragma once

#include "dsf_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Applies `edits` to the stream whose layout and report are given, and
// answers with the report to hand back: the one given when no member changes
// anything (nothing is written, whatever the file's read-only state), else the
// report of the rewritten stream. Every check runs before the first write.
Result<JsonValue> edit_dsf(const media_io::CallerStream& stream, const DsfLayout& layout,
                           JsonValue report, const JsonValue& edits);

}  // namespace kelu::containers
