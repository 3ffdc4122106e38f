#include "kelu/json_escape.hpp"

#include <cstring>

namespace kelu {
namespace {

bool is_plain(unsigned char c) {
    return c >= 0x20 && c != '"' && c != '\\';
}

}  // namespace

// Eight bytes are tested at a time: a byte below 0x20, or one equal to '"' or
// '\\', sets its high bit in `special` (bytes from 0x80 up never do), and the
// borrow that can spoil the bits above the first such byte cannot make a word
// without one look special.
std::size_t next_json_escape(std::string_view text, std::size_t from) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t i = from;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        const std::uint64_t special = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                      ((backslash - ones) & ~backslash);
        if ((special & highs) != 0) break;
    }
    while (i < text.size() && is_plain(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

std::string_view json_escape_of(unsigned char c, JsonEscapes style,
                                std::array<char, 6>& buffer) noexcept {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\b':
            if (style == JsonEscapes::Short) return "\\b";
            break;
        case '\f':
            if (style == JsonEscapes::Short) return "\\f";
            break;
        default:
            break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    buffer = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    return std::string_view(buffer.data(), buffer.size());
}

void append_json_escaped(std::string& out, std::string_view text, JsonEscapes style) {
    std::array<char, 6> buffer{};
    for (std::size_t plain = 0;;) {
        const std::size_t i = next_json_escape(text, plain);
        out.append(text, plain, i - plain);
        if (i == text.size()) return;
        plain = i + 1;
        out += json_escape_of(static_cast<unsigned char>(text[i]), style, buffer);
    }
}

}  // namespace kelu
