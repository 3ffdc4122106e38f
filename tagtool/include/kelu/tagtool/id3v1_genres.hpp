// The ID3v1 genre list: 192 names, indexed by the genre byte of a tail.
// Codes 192 to 254 have no name, and 255 stands for no genre.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelu::tagtool {

inline constexpr std::size_t id3v1_genre_count = 192;
inline constexpr std::uint8_t id3v1_no_genre = 255;

// UTF-8 texts; "Rock ’n’ Roll" (code 78) has U+2019 for both apostrophes.
extern const std::array<std::string_view, id3v1_genre_count> id3v1_genre_names;

// The genre code a plan's text stands for:
// - the empty text: 255 (no genre);
// - a number 0-191, written as an optional "+" and ASCII digits (leading zeros
//   allowed), alone or inside one pair of parentheses ("17", "+17", "(17)");
// - otherwise the whole text (parentheses included) equal to a name, ASCII
//   letters compared without case ("rock"): the first such name's code.
// None for anything else ("192", "-1", "(Rock)", " 17").
std::optional<std::uint8_t> parse_id3v1_genre(std::string_view text);

}  // namespace kelu::tagtool
