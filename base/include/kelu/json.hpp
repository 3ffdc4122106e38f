// The system's JSON layer: the value type every report and request uses, a
// reader with firm limits (kelu/json_read.hpp), the compact writer
// (kelu/json_write.hpp), the value equality that read-back checks and edit
// approvals rely on (kelu/json_compare.hpp), and member access.
#pragma once

#include <optional>
#include <string_view>

#include "kelu/json_compare.hpp"
#include "kelu/json_read.hpp"
#include "kelu/json_value.hpp"
#include "kelu/json_write.hpp"
#include "kelu/result.hpp"

namespace kelu {

// A JSON value whose objects keep insertion order. Numbers come in three
// kinds: unsigned 64-bit (non-negative integers), signed 64-bit (negative
// integers) and 64-bit float (numbers with a fraction or an exponent, and
// integers beyond both 64-bit ranges).
//
// Member changes: assigning a member an object already holds (value["k"] = x)
// replaces its value in place; assigning a new member appends it at the end;
// take_member removes one by moving the last member into its place.
// (JsonValue itself is declared in kelu/json_value.hpp, beside the QXT codec.)

// The member `key` of an object; a missing member, and every member of a
// value that is no object, reads as null.
const JsonValue& json_member(const JsonValue& object, std::string_view key);

// The member `key` of an object; none when it is missing or the value is no
// object.
const JsonValue* find_json_member(const JsonValue& object, std::string_view key);

// The same, only when the member is of the given kind
// (JsonValue::value_t::string, ::array, ...).
const JsonValue* find_json_member(const JsonValue& object, std::string_view key,
                                  JsonValue::value_t kind);

// Removes the member `key` from an object and gives its value; the object's
// last member moves into the removed member's place (the others stay where
// they are). Nothing when the value is not an object or has no such member.
std::optional<JsonValue> take_member(JsonValue& object, std::string_view key);

}  // namespace kelu
