// The APEv2 and TAK adapters, not built yet: each answers with one clear
// failure text until its reader exists.
#include <string>

#include "format_adapters.hpp"

namespace kelu::media {

Result<JsonValue> run_ape_adapter(const CallerStream&, MediaFileType type,
                                  const MediaEdits& edits) {
    return format_not_supported_yet(type == MediaFileType::Tak ? "TAK" : "APE", edits);
}

Status add_tak_layout(const CallerStream&, JsonValue&) {
    return fail(std::string("TAK metadata is not supported yet"));
}

}  // namespace kelu::media
