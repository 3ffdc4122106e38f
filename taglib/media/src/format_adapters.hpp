// The format adapters of this component that the dispatch calls, each for
// exactly the streams the dispatch sends it: TAK through its row of the
// dispatch's table of signature formats, the others after the content probe. Each answers with one
// report object ("ok" true and the format's members) or one error text, and refuses edits that are
// not an object with "Edits must be an object". The stream is writable exactly when there are
// edits.
#pragma once

#include "edit_request.hpp"
#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/result.hpp"
#include "media_file_type.hpp"
#include "report_scope.hpp"
#include "tagged_media.hpp"

namespace kelu::media {

// APEv2 tags: APE, Musepack and WavPack files (the probed type) and TAK files
// (MediaFileType::Tak).
Result<JsonValue> run_ape_adapter(const media_io::CallerStream& stream, MediaFileType type,
                                  const media_io::MediaEdits& edits);

// A TAK stream: its APEv2 tag through run_ape_adapter, then the TAK layout of
// the stream as it now stands added to the report.
Result<JsonValue> run_tak_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits);

Result<JsonValue> run_mp4_ilst_adapter(const media_io::CallerStream& stream,
                                       const media_io::MediaEdits& edits,
                                       ReportScope scope = ReportScope::Whole);

// Every other type TagLib reads, over the file the dispatch has read (an Ogg
// stream only for an edit: ogg_inspection_report answers an inspection). It
// reads what it needs of the file first (the native comment list of a
// Vorbis-comment file) and only then takes the decoded edits from the request.
Result<JsonValue> run_generic_adapter(TaggedMedia& media, EditRequest& request,
                                      ReportScope scope = ReportScope::Whole);

}  // namespace kelu::media
