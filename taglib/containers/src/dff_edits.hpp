// The DSDIFF editor: an edit request checked against the file's report, the
// tag rewritten by the ID3 model, the native title and artist kept in step,
// left alone or removed as the "__dff" policy says, every stored offset that
// the changed chunks move (the DST index, the tag's chapter byte offsets, the
// form size) moved with them, the spans written from the end of the file
// towards its start, then the form size, and the stream parsed again.
#pragma once

#include "dff_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Applies `edits` to the stream whose layout and report are given, and
// answers with the report to hand back: the one given when nothing changes
// (nothing is written, whatever the file's read-only state), else the report
// of the rewritten stream, accepted only when it shows what was written.
// Every check runs before the first write.
Result<JsonValue> edit_dff(const media_io::CallerStream& stream, const DffLayout& layout,
                           JsonValue report, const JsonValue& edits);

}  // namespace kelu::containers
