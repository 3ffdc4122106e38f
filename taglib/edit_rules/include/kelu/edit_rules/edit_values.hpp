// The rules every editor of the system applies to what an edit request holds:
// value lists, custom field names and the members of an edit object. Readers
// apply the same rules to mark read-only whatever an edit would refuse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::edit_rules {

inline constexpr std::size_t max_edit_values = 64;
inline constexpr std::size_t max_value_characters = 4096;
inline constexpr std::size_t max_custom_name_characters = 128;

// A value list: an array of at most 64 texts, each passing check_value_item.
// The empty array gives the empty list; nothing is trimmed. Errors, checked
// in this order: "Values must be an array", "At most 64 values are
// supported", then the first item's error.
Result<std::vector<std::string>> parse_edit_values(const JsonValue& value);

// One item of a value list: a text of 1 to 4096 characters (Unicode scalar
// values) without U+0000. Errors: "Values must be strings", "Each value must
// contain 1–4096 characters and no NUL".
Status check_value_item(const JsonValue& item);

// A custom field name: 1 to 128 characters, no Unicode white space at either
// end, no character in U+0000..U+001F or U+007F..U+009F. Error: "Custom names
// must contain 1–128 characters without surrounding spaces or control
// characters".
Status check_custom_name(std::string_view name);

// The member `name` of an edit object: nullptr when it is absent (or `edits`
// is no object), the member when it is an object, else the error "{name}
// must be an object" (null included).
Result<const JsonValue*> edit_object_lookup(const JsonValue& edits, std::string_view name);

}  // namespace kelu::edit_rules
