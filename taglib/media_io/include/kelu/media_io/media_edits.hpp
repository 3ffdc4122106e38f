// The decoded edit request as every format adapter receives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// The request's decoded value, of any JSON kind, or none for an inspection.
using MediaEdits = std::optional<JsonValue>;

inline constexpr std::string_view edits_not_object_text = "Edits must be an object";

// The edit object that a request must be: every format adapter refuses any
// other value with "Edits must be an object".
inline Result<const JsonValue*> require_edit_object(const JsonValue& edits) {
    if (!edits.is_object()) return fail(std::string(edits_not_object_text));
    return &edits;
}

}  // namespace kelu::media

namespace kelu::media {

// The answer of a format adapter that is not built yet: edits that are not an
// object are refused as every adapter refuses them, then
// "<format> metadata is not supported yet".
inline Result<JsonValue> format_not_supported_yet(std::string_view format, const MediaEdits& edits) {
    if (edits) KELU_TRY(require_edit_object(*edits));
    return fail(std::string(format) + " metadata is not supported yet");
}

// The answer of a format whose reports are built but whose editor is not:
// edits that are not an object are refused as every adapter refuses them,
// then "<format> metadata edits are not supported yet".
inline Result<JsonValue> edits_not_supported_yet(std::string_view format, const JsonValue& edits) {
    KELU_TRY(require_edit_object(edits));
    return fail(std::string(format) + " metadata edits are not supported yet");
}

}  // namespace kelu::media
