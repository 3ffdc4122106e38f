// Value equality, as read-back checks and edit approvals rely on it, and the
// integer test that goes with the reader's number kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kelu/json_value.hpp"

namespace kelu {

// Value equality: the same kind; numbers only within one number kind (floats
// compared numerically, so 0.0 equals -0.0); texts byte for byte; arrays
// element by element in order; objects with the same members in any order.
bool json_equal(const JsonValue& a, const JsonValue& b);

// The value of an integer number of either integer kind that is not
// negative; none for floats (3.0 included), negative numbers and every other
// value.
std::optional<std::uint64_t> json_non_negative_integer(const JsonValue& value);

// Whether a JSON text holds a value equal to `value` (json_equal, with the
// number kinds read_json gives), found without building the text's value. A
// key that occurs twice in one object of the text makes it unequal; nesting
// is not limited here.
bool json_text_equal(std::string_view text, const JsonValue& value);

}  // namespace kelu
