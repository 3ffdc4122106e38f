// The decoded edit request as every format adapter receives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media_io {

// The request's decoded value, of any JSON kind, or none for an inspection.
using MediaEdits = std::optional<JsonValue>;

inline constexpr std::string_view edits_not_object_text = "Edits must be an object";

// The edit object that a request must be: every format adapter refuses any
// other value with "Edits must be an object".
inline Result<const JsonValue*> require_edit_object(const JsonValue& edits) {
    if (!edits.is_object()) return fail(std::string(edits_not_object_text));
    return &edits;
}

}  // namespace kelu::media_io
