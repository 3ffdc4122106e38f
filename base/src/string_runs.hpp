// The runs of a text that a JSON string holds as they stand, found eight bytes
// at a time; the writer's escape scan and the scanning reader share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelu {

// The index of the first byte from `from` on that is '"', '\\' or below 0x20,
// and with `stop_at_non_ascii` also one of 0x80 and up; text.size() when none
// is. In a word of eight bytes such a byte sets its high bit in `special`
// (bytes from 0x80 up only when asked), and the borrow that can spoil the
// bits above the first such byte cannot make a word without one look special.
template <bool stop_at_non_ascii>
std::size_t plain_string_run_end(std::string_view text, std::size_t from) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t i = from;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        std::uint64_t special = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                ((backslash - ones) & ~backslash);
        if constexpr (stop_at_non_ascii) special |= word;
        if ((special & highs) != 0) break;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || (stop_at_non_ascii && c >= 0x80)) break;
    }
    return i;
}

}  // namespace kelu
