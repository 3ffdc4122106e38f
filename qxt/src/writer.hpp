// What the document writer and the table writer share: the growing output,
// the forms in which arrays and objects are written in each context, and the
// table operations the document writer calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/qxt/encode_options.hpp"
#include "kelu/qxt/error.hpp"

namespace kelu::qxt::detail {

struct Writer {
    std::string out;
    const EncodeOptions& options;
    // Numbers were checked before writing began, so formatting cannot fail;
    // should it anyway, the first error is kept and ends the encoding.
    std::optional<QxtError> error;

    void indent(std::size_t depth) { out.append(2 * depth, ' '); }
    void count(std::size_t n);
    void scalar(const JsonValue& value, std::optional<char> delimiter = std::nullopt);
    void line_end() { out.push_back('\n'); }
};

bool is_scalar(const JsonValue& value);
bool all_scalars(const JsonValue& array);

// How an array is written in one context. The section header is prefix +
// "[" ...; the one-line list of scalars is inline_prefix + "[n]: " + items
// (the same as prefix except for an object member, whose inline form has no
// "## " and no space before "["). Items or rows sit at depth.
struct ArrayForm {
    std::string prefix;
    std::string inline_prefix;
    std::size_t depth = 0;
    bool constants_allowed = false;
};
void write_array(Writer& w, const JsonValue& array, const ArrayForm& form);

// How an object is written in one context: a keyed map with the prefix at
// keyed_depth, or else the line plain_line (none at the root) and the
// members at body_depth.
struct ObjectForm {
    std::string prefix;
    std::optional<std::string> plain_line;
    std::size_t keyed_depth = 0;
    std::size_t body_depth = 0;
};
void write_object(Writer& w, const JsonValue& object, const ObjectForm& form);

void write_object_body(Writer& w, const JsonValue& object, std::size_t depth);
void write_list(Writer& w, std::string_view prefix, const JsonValue& elements, std::size_t depth);

// The member names of an array of objects, each once in first-met order;
// none when the array is empty, holds a non-object, or has no member names.
std::optional<std::vector<std::string_view>> infer_table_columns(const JsonValue& elements);

struct KeyedMapPlan {
    const JsonValue* object = nullptr;
    std::vector<std::string_view> fields;  // the member objects' names, first-met order
    std::string key_column;                // "key", or with "_" before it until it is free
};
std::optional<KeyedMapPlan> detect_keyed_map(const JsonValue& object);
void write_keyed_map(Writer& w, std::string_view prefix, const KeyedMapPlan& plan,
                     std::size_t depth);

// A table row: an object, and for a keyed map the member's name as text,
// which stands in the key column.
struct TableRow {
    const JsonValue* object = nullptr;
    const JsonValue* key = nullptr;
};
void write_table(Writer& w, std::string_view prefix, const std::vector<TableRow>& rows,
                 const std::vector<std::string_view>& columns, std::size_t depth, bool keyed_map,
                 bool constants_allowed);

}  // namespace kelu::qxt::detail
