#include "kelu/containers/asf_adapter.hpp"

namespace kelu::containers {

Result<JsonValue> run_asf_adapter(const media::CallerStream&, const media::MediaEdits& edits) {
    return media::format_not_supported_yet("ASF", edits);
}

}  // namespace kelu::containers
