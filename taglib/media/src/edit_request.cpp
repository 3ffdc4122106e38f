/*
 * Decodes the request's bytes on first use, keeps the result for later calls and releases its JSON
 * value on destruction.
 */
#include "edit_request.hpp"

#include <string_view>

#include "kelu/json_release.hpp"
#include "kelu/media/edit_request_limit.hpp"
#include "kelu/structured_io.hpp"

namespace kelu::media {

EditRequest::~EditRequest() {
    // Unset until decoded() succeeds; set but empty inside when no request was present.
    if (edits_ && *edits_) release_json_value(**edits_);
}

Result<const media_io::MediaEdits*> EditRequest::decoded() {
    if (!edits_) {
        if (!present()) {
            edits_.emplace();
        } else {
            const std::string_view bytes(reinterpret_cast<const char*>(bytes_),
                                         static_cast<std::size_t>(length_));
            auto value = decode_structured_input(bytes, max_edit_request_bytes);
            // edits_ stays unset on failure, so the next call decodes the bytes again.
            if (!value) return fail(std::move(value.error().message));
            edits_.emplace(std::move(*value));
        }
    }
    return &*edits_;
}

}  // namespace kelu::media
