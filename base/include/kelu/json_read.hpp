// The JSON reader: one JSON text to a value, with firm limits and errors that
// say what went wrong and where.
#pragma once

#include <cstddef>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu {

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
// other bytes fail as syntax errors. Every byte is read: a NUL byte fails
// wherever it stands, after the value too. The description is always UTF-8:
// where it quotes the text it quotes whole characters, with U+FFFD for bytes
// that are none.
Result<JsonValue> read_json(std::string_view text);

}  // namespace kelu
