// A text written inside a JSON string: every byte stays as it is except '"',
// '\\' and the control characters below U+0020, which are escaped. Bytes from
// 0x80 up pass unchanged, so a valid UTF-8 text stays valid UTF-8. The JSON
// writer, the QXT writer's quoted texts and the indexer's fixed documents all
// write their strings so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelu {

enum class JsonEscapes : std::uint8_t {
    // \" \\ \b \t \n \f \r, every other control character as \u00xx (lower-case hex).
    Short,
    // \" \\ \t \n \r, every other control character (\b and \f too) as \u00xx.
    Minimal,
};

// The index of the first byte from `from` on that needs an escape, or
// text.size() when none does.
std::size_t next_json_escape(std::string_view text, std::size_t from) noexcept;

// The escape of one byte that needs one; a \u00xx form is spelled in `buffer`.
std::string_view json_escape_of(unsigned char c, JsonEscapes style,
                                std::array<char, 6>& buffer) noexcept;

// Appends the text with every byte that needs it escaped, without quotes.
void append_json_escaped(std::string& out, std::string_view text, JsonEscapes style);

}  // namespace kelu
