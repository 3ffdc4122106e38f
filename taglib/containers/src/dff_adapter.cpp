#include "kelu/containers/dff_adapter.hpp"

namespace kelu::containers {

Result<JsonValue> run_dff_adapter(const media::CallerStream&, const media::MediaEdits& edits) {
    return media::format_not_supported_yet("DSDIFF", edits);
}

}  // namespace kelu::containers
