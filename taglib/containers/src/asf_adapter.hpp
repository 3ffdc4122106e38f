// The ASF format adapter: the report of an ASF (WMA) stream, or its edits
// applied to the Header Object, which is rewritten whole with one span
// replacement at offset 0 and read back (asf_edits.hpp holds what an edit
// request may ask).
#pragma once

#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Without edits, parses the stream and returns its report. With edits (an
// object, else "Edits must be an object"), applies them in memory and encodes
// the header as a dry run; when nothing changed, nothing is written and the
// report is returned. Otherwise the File Properties' File Size is set to the
// edited length ("Edited ASF exceeds 4 GiB" above 4 GiB), the old header is
// replaced, and the stream is parsed again: a header that does not read back
// as written fails with "Complete ASF header readback mismatch; do not
// publish staging"; else the report of the stream as it now is.
Result<JsonValue> run_asf_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits);

}  // namespace kelu::containers
