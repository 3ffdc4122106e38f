// Table field lists with constant columns ("name=value") and an "@" key
// column, grouped sections' subheaders, and the constant texts the writer
// puts in a field list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/qxt/error.hpp"

namespace kelu::qxt {

struct FieldDeclaration {
    std::string name;
    std::string constant_text;  // raw text after "=", judged by check_const_value
    bool is_key = false;        // the entry began with "@"
    bool has_constant = false;  // the entry had "="
};

// The field list from "{" to its "}".
QxtResult<std::vector<FieldDeclaration>> parse_field_declarations(std::string_view text);

// A constant's text (or a subheader's value) to its scalar value.
QxtResult<JsonValue> check_const_value(std::string_view text);

struct GroupSubheader {
    std::string column;
    JsonValue value;
    std::uint64_t count = 0;
};

// A subheader line such as "kind=fruit [2]", without its indentation.
QxtResult<GroupSubheader> parse_group_subheader(std::string_view line);

// The invalid_group_header error text with its detail.
std::string group_error(std::string_view detail);

// A bare or quoted column name; the error is a detail ("empty key", ...) that
// the caller wraps.
QxtResult<std::string> parse_quoted_key(std::string_view text);

// How the writer writes a constant column's value.
QxtResult<std::string> format_const_value(const JsonValue& value);

struct ColumnDeclaration {
    std::string name;                          // member name or path text
    std::optional<std::string> constant_text;  // from format_const_value
};

// One field-list entry per column, in order: the written name, and for a
// constant column "=" and its text. The table writer joins them with ",".
std::vector<std::string> format_field_declarations(const std::vector<ColumnDeclaration>& columns);

}  // namespace kelu::qxt
