// The CAF format adapter: the report of a CAF stream, or its edits written
// back and read again.
#pragma once

#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

Result<JsonValue> run_caf_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits);

}  // namespace kelu::containers
