/*
 * Writes text as the inside of a JSON string by copying plain runs whole and replacing each byte
 * between them with its escape.
 */
#include "kelu/json_escape.hpp"

#include "string_runs.hpp"

namespace kelu {

std::size_t next_json_escape(std::string_view text, std::size_t from) noexcept {
    return plain_string_run_end<false>(text, from);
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
        // For a"b, the first pass appends a and then \", and the second appends b and returns. A
        // text ending in an escaped byte makes one last, empty run.
        out.append(text, plain, i - plain);
        if (i == text.size()) return;
        plain = i + 1;
        out += json_escape_of(static_cast<unsigned char>(text[i]), style, buffer);
    }
}

}  // namespace kelu
