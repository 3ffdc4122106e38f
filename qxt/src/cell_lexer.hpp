// The QXT cell lexer: a line's text taken apart before any value is read.
// Cells split at a delimiter outside double quotes, the places where a quoted
// text ends or a text outside quotes begins, a quoted text with its escapes
// undone, and the decimal counts of sections and items. The reader, the
// constant columns and the scalar rules all build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/qxt/error.hpp"

namespace kelu::qxt {

// The cells are views into text; quotes, backslashes and spaces are kept.
std::vector<std::string_view> split_cells(std::string_view text, char delimiter);

// Position of the double quote that closes the one at open (a backslash
// skips the next character), or npos.
std::size_t find_closing_quote(std::string_view text, std::size_t open);

// The first position outside double quotes (inside them a backslash takes the
// next character with it) at which the text continues with needle.
std::optional<std::size_t> find_outside_quotes(std::string_view text, std::string_view needle);
std::optional<std::size_t> find_unquoted_close_brace(std::string_view text);

// A whole quoted token ("..." and nothing after) as its text.
QxtResult<std::string> unquote_string(std::string_view token);

// A section's count: decimal digits without leading zeros, one "+" allowed.
QxtResult<std::uint64_t> parse_count(std::string_view text);

// One optional "+", then decimal digits (leading zeros allowed) that fit:
// the item numbers and the summary's counts.
std::optional<std::uint64_t> read_unsigned(std::string_view text);

}  // namespace kelu::qxt
