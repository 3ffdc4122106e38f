// Decimal digit strings from plans and tags, of any length: the digits are
// checked and accumulated with a cap, so a long string never overflows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelu::tagtool {

// The value of one or more ASCII digits (leading zeros allowed) when it is at
// most `limit`; none for an empty text, any other character, or a larger value.
std::optional<std::uint32_t> decimal_at_most(std::string_view digits, std::uint32_t limit);

// True for one or more characters, each an ASCII digit.
bool is_ascii_digits(std::string_view text);

}  // namespace kelu::tagtool
