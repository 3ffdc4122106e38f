#include "kelu/tagtool/decimal.hpp"

#include <algorithm>

namespace kelu::tagtool {

bool is_ascii_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> decimal_at_most(std::string_view digits, std::uint32_t limit) {
    if (!is_ascii_digits(digits)) return std::nullopt;
    // Past the limit the value only grows, so it is held just above it.
    const std::uint64_t cap = std::uint64_t{limit} + 1;
    std::uint64_t value = 0;
    for (const char c : digits) value = std::min(cap, value * 10 + static_cast<unsigned>(c - '0'));
    if (value > limit) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace kelu::tagtool
