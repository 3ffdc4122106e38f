// The format adapters that are not built yet, each answering with one clear
// failure text. A real adapter replaces its stub here.
#include <string>
#include <string_view>

#include "format_adapters.hpp"

namespace kelu::media {
namespace {

// Refuses edits that are not an object, as every adapter does, then answers
// that the format is not supported yet.
Result<JsonValue> pending(std::string_view format, const MediaEdits& edits) {
    if (edits) KELU_TRY(require_edit_object(*edits));
    return fail(std::string(format) + " metadata is not supported yet");
}

}  // namespace

Result<JsonValue> run_asf_adapter(const CallerStream&, const MediaEdits& edits) { return pending("ASF", edits); }

Result<JsonValue> run_caf_adapter(const CallerStream&, const MediaEdits& edits) { return pending("CAF", edits); }

Result<JsonValue> run_dsf_adapter(const CallerStream&, const MediaEdits& edits) { return pending("DSF", edits); }

Result<JsonValue> run_dff_adapter(const CallerStream&, const MediaEdits& edits) {
    return pending("DSDIFF", edits);
}

Result<JsonValue> run_ape_adapter(const CallerStream&, MediaFileType type, const MediaEdits& edits) {
    return pending(type == MediaFileType::Tak ? "TAK" : "APE", edits);
}

Status add_tak_layout(const CallerStream&, JsonValue&) {
    return fail(std::string("TAK metadata is not supported yet"));
}

Result<JsonValue> run_mp4_ilst_adapter(const CallerStream&, const MediaEdits& edits) {
    return pending("MP4", edits);
}

Result<JsonValue> run_generic_adapter(TaggedMedia& media, EditRequest& request) {
    KELU_TRY_ASSIGN(const MediaEdits* edits, request.decoded());
    return pending(media_file_type_name(media.type), *edits);
}

}  // namespace kelu::media
