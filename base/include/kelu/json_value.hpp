// The project's JSON value: objects keep their members in insertion order.
#pragma once

#include <nlohmann/json.hpp>

namespace kelu {

using JsonValue = nlohmann::ordered_json;

}  // namespace kelu
