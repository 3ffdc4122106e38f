// The checks every editor makes on an edit object, written once: which
// members an edit object may hold, the text of a field member, the number of
// custom edits, the rule that an unchanged value is never refused, and how an
// "__artwork" list is counted and compared with the pictures a report shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::edit_rules {

inline constexpr std::size_t max_field_edit_bytes = 65536;
inline constexpr std::size_t max_custom_edits = 128;
inline constexpr std::uint64_t max_artwork_edit_bytes = 16777216;
inline constexpr std::size_t max_artwork_edit_pictures = 64;

inline constexpr std::string_view artwork_not_array_text = "Artwork must be an array";
inline constexpr std::string_view artwork_edit_bounds_text = "Artwork exceeds 16 MiB";

// Every member of the edit object is a modelled field key or one of
// `special_members` (names compared exactly); else "Unknown metadata field".
Status check_edit_member_names(const JsonValue& edits,
                               std::span<const std::string_view> special_members);

// A field member's new text: a string ("Fields must be strings") of at most
// 65,536 bytes without a NUL byte ("Invalid metadata field").
Result<std::string_view> field_edit_text(const JsonValue& value);

// A field member compared with the text stored before it is checked: none
// when it asks for exactly `stored` (so a stored text the checks would refuse
// may still be sent back), else its checked text. It must be a string
// ("Fields must be strings") whatever it is compared with.
Result<std::optional<std::string_view>> changed_field_edit_text(const JsonValue& value,
                                                                std::string_view stored);

// A "__custom" object holds at most 128 members, else "At most 128 custom
// edits are supported".
Status check_custom_edit_count(const JsonValue& custom);

// The rule every editor follows: a member that asks for what is stored
// changes nothing and is never refused, also where the value or the whole
// source is read-only; only a real change of a read-only value fails, with
// `refusal`. Whether there is a change to make.
Result<bool> change_to_make(bool unchanged, bool writable, std::string_view refusal);

// An "__artwork" list that changes the pictures holds at most 64 elements,
// else "At most 64 pictures are supported".
Status check_artwork_edit_count(const JsonValue& artwork);

// Whether an "__artwork" list repeats the current picture entries: as many
// elements, each equal (json_equal) to the entry at its position. `current`
// is the array of entries a report shows.
bool artwork_list_unchanged(const JsonValue& requested, const JsonValue& current);

// The current picture an "__artwork" element keeps as it is stored: its
// "sourceIndex" is a non-negative integer naming an entry of `current`, and
// the whole element equals that entry. None otherwise.
std::optional<std::size_t> kept_artwork_source(const JsonValue& element, const JsonValue& current);

}  // namespace kelu::edit_rules
