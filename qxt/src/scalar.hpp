// QXT scalar tokens, shared by the reader and the writer: keys, quoted texts,
// numbers, table cells and field lists (their lexing is cell_lexer.hpp's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/qxt/error.hpp"

namespace kelu::qxt {

// "~" in a table row: the member is missing from this row.
struct AbsentMarker {
    bool operator==(const AbsentMarker&) const = default;
};
// "^" in a table row: the value follows in attachment lines.
struct AttachmentMarker {
    bool operator==(const AttachmentMarker&) const = default;
};

// "^{" field list "}" in a table row: an object of those members follows in
// attachment lines.
bool is_attachment_schema(std::string_view text);

// What one token or table cell reads as.
using QxtCell = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, AbsentMarker,
                             AttachmentMarker>;

// The four scalar patterns, as linear-time matchers.
// ^[a-zA-Z_][a-zA-Z0-9_]*$
bool is_identifier(std::string_view text);
// ^-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?$
bool is_number_token(std::string_view text);
// \[[^\]]*\]\s*: anywhere in the text (\s being Unicode white space).
bool has_key_colon(std::string_view text);
// ^[+-]\.?[0-9]|^\.[0-9]|^0[0-9]
bool is_numeric_lookalike(std::string_view text);

// Writing. Each append_ form appends to out what its format_ form returns.
std::string format_key(std::string_view key);
void append_key(std::string& out, std::string_view key);
bool needs_quoting(std::string_view text);
std::string quote_string(std::string_view text);
void append_quoted(std::string& out, std::string_view text);
QxtResult<std::string> format_number(const JsonValue& number);
QxtStatus append_number(std::string& out, const JsonValue& number);
// A null, boolean, number or text; a text containing the delimiter is quoted.
QxtResult<std::string> format_scalar(const JsonValue& scalar,
                                     std::optional<char> delimiter = std::nullopt);
QxtStatus append_scalar(std::string& out, const JsonValue& scalar,
                        std::optional<char> delimiter = std::nullopt);

// Reading.
QxtResult<QxtCell> parse_cell(std::string_view token, bool markers_allowed);
QxtResult<JsonValue> cell_to_value(QxtCell cell);
QxtResult<std::vector<std::string>> parse_field_list(std::string_view text);

}  // namespace kelu::qxt
