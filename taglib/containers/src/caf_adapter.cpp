#include "kelu/containers/caf_adapter.hpp"

namespace kelu::containers {

Result<JsonValue> run_caf_adapter(const media::CallerStream&, const media::MediaEdits& edits) {
    return media::format_not_supported_yet("CAF", edits);
}

}  // namespace kelu::containers
