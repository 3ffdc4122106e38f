#include "caf_adapter.hpp"

#include <algorithm>

#include "caf_edits.hpp"
#include "caf_layout.hpp"
#include "caf_report.hpp"
#include "format_rows.hpp"
#include "kelu/media_io/span_writer.hpp"

namespace kelu::containers {
namespace {

struct StreamSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where the new information chunk goes: over the old one, or in front of the
// audio data when the file has none.
StreamSpan info_span(const CafLayout& layout) {
    if (layout.info_chunk_index) {
        const CafChunk& info = layout.chunks[*layout.info_chunk_index];
        return {info.offset, caf_chunk_head_bytes + info.size};
    }
    const auto data = std::ranges::find(layout.chunks, std::string_view("data"), &CafChunk::type);
    return {data->offset, 0};
}

// Writes the edited entries as one information chunk, then reads the stream
// again; the report is that of the file as it now stands.
Result<JsonValue> write_caf_info(const media_io::CallerStream& stream, CafLayout meant) {
    KELU_TRY_ASSIGN(const std::string chunk,
                    encode_caf_info_chunk(meant.info_entries, meant.info_trailing));
    const StreamSpan span = info_span(meant);
    KELU_TRY(media_io::replace_stream_span(stream, span.offset, span.length, chunk));
    KELU_TRY_ASSIGN(const CafLayout written, parse_caf(stream));
    if (!caf_metadata_equal(written, meant)) return fail("Complete CAF metadata readback failed");
    return caf_report(written);
}

}  // namespace

Result<JsonValue> run_caf_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits) {
    KELU_TRY_ASSIGN(CafLayout layout, parse_caf(stream));
    if (!edits) return caf_report(layout);
    KELU_TRY_ASSIGN(const JsonValue* const request, media_io::require_edit_object(*edits));
    KELU_TRY_ASSIGN(std::vector<CafInfoEntry> edited, apply_caf_edits(layout, *request));
    if (edited == layout.info_entries) return caf_report(layout);
    layout.info_entries = std::move(edited);
    return write_caf_info(stream, std::move(layout));
}

constinit const media_io::FormatAdapter caf_format = {"CAF", caf_file_type, recognises_caf,
                                                      run_caf_adapter};

}  // namespace kelu::containers
