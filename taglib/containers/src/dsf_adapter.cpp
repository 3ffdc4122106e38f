#include "kelu/containers/dsf_adapter.hpp"

namespace kelu::containers {

Result<JsonValue> run_dsf_adapter(const media::CallerStream&, const media::MediaEdits& edits) {
    return media::format_not_supported_yet("DSF", edits);
}

}  // namespace kelu::containers
