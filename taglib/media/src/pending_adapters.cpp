// The format adapters of this component that are not built yet, each answering
// with one clear failure text. A real adapter replaces its stub here.
#include <string>
#include <string_view>

#include "format_adapters.hpp"

namespace kelu::media {

Result<JsonValue> run_mp4_ilst_adapter(const CallerStream&, const MediaEdits& edits) {
    return format_not_supported_yet("MP4", edits);
}

Result<JsonValue> run_generic_adapter(TaggedMedia& media, EditRequest& request) {
    KELU_TRY_ASSIGN(const MediaEdits* edits, request.decoded());
    return format_not_supported_yet(media_file_type_name(media.type), *edits);
}

}  // namespace kelu::media
