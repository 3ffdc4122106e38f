/*
 * Parses the stream and builds its report on each call, then hands layout and report to the editor
 * when edits are given; a plain read returns the report and writes nothing.
 */
#include "dsf_adapter.hpp"

#include "dsf_edits.hpp"
#include "dsf_layout.hpp"
#include "dsf_report.hpp"
#include "format_rows.hpp"

namespace kelu::containers {

Result<JsonValue> run_dsf_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits) {
    KELU_TRY_ASSIGN(const DsfLayout layout, parse_dsf(stream));
    KELU_TRY_ASSIGN(JsonValue report, dsf_report(layout));
    if (!edits) return report;
    return edit_dsf(stream, layout, std::move(report), *edits);
}

constinit const media_io::FormatAdapter dsf_format = {"DSF", dsd_chunk_id, recognises_dsf,
                                                      run_dsf_adapter};

}  // namespace kelu::containers
