// The system's JSON layer: the value type every report and request uses, a
// reader with firm limits, the compact writer, and the value equality that
// read-back checks and edit approvals rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"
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

// Arrays and objects nested deeper than this are refused by read_json.
inline constexpr std::size_t max_json_depth = 128;

// Reads one JSON text: the value with only JSON white space (space, tab, LF,
// CR) around it. A key repeated within an object keeps the place of its first
// occurrence and takes the last value. Numbers too large for a float are
// refused rather than read as infinity, which JSON cannot write back.
//
// An error reads as a description followed by " at line L column C": the
// place of the last character the reader took in (the end of the text when
// it ran out), lines counted from 1 at each LF, columns from 1 in Unicode
// characters (UTF-8 sequences), not bytes. The text is expected to be UTF-8;
// other bytes fail as syntax errors.
Result<JsonValue> read_json(std::string_view text);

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

// The member `key` of an object; a missing member, and every member of a
// value that is no object, reads as null.
const JsonValue& json_member(const JsonValue& object, std::string_view key);

// Removes the member `key` from an object and gives its value; the object's
// last member moves into the removed member's place (the others stay where
// they are). Nothing when the value is not an object or has no such member.
std::optional<JsonValue> take_member(JsonValue& object, std::string_view key);

}  // namespace kelu
