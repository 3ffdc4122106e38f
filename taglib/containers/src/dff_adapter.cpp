/*
 * Takes a DSDIFF request from parsing to its answer: without edits that is the report, with them
 * the report goes on to edit_dff. A failure in parsing or reporting ends the call before any
 * editing.
 */
#include "dff_adapter.hpp"

#include "dff_edits.hpp"
#include "dff_layout.hpp"
#include "dff_report.hpp"
#include "format_rows.hpp"

namespace kelu::containers {

Result<JsonValue> run_dff_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits) {
    KELU_TRY_ASSIGN(const DffLayout layout, parse_dff(stream));
    KELU_TRY_ASSIGN(JsonValue report, dff_report(layout));
    if (!edits) return report;
    return edit_dff(stream, layout, std::move(report), *edits);
}

constinit const media_io::FormatAdapter dsdiff_format = {"DSDIFF", dff_form_id, recognises_dff,
                                                         run_dff_adapter};

}  // namespace kelu::containers
