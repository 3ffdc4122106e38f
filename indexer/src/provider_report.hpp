// The members of a media adapter report that the provider reader uses, read
// from its text without building the rest.
#pragma once

#include <optional>
#include <string_view>

#include "kelu/json_value.hpp"

namespace kelu::indexer {

// None when the text is not one JSON value (as read_json judges it: every
// byte checked, the members skipped too). Otherwise a value that gives
// provider_from_media_report the answer the whole report gives: null for
// any value but an object; of an object, "ok" (true, or null for any other
// value), "customNameStyle" (its text, or null) and "custom" (null but
// for an array, whose elements are null but for objects, which keep "key" (its
// text, or null) and "values" (null but for an array, which keeps its first
// element (its text, or null) and a null for any more)), a repeated member
// taking the last value, as read_json does.
std::optional<JsonValue> read_provider_members(std::string_view text);

}  // namespace kelu::indexer
