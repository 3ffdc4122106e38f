// The compact JSON writer, and the sizes of what it writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"

namespace kelu {

// The compact form: no white space; members in insertion order; texts with
// \" \\ \b \t \n \f \r, other characters below U+0020 as \u00xx (lower-case
// hex), everything else (U+007F and non-ASCII included) as it stands;
// integers in decimal; floats in the shortest form that reads back to the
// same float, always with a fraction or an exponent (1.0, 1e+300).
std::string write_compact_json(const JsonValue& value);

// The number of bytes write_compact_json would give, without building it.
std::size_t compact_json_size(const JsonValue& value);

// The number of bytes a text takes as a compact JSON string, quotes included.
std::size_t compact_json_string_size(std::string_view text);

}  // namespace kelu
