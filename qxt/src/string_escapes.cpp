#include "string_escapes.hpp"

#include <optional>

#include "kelu/text.hpp"

namespace kelu::qxt {
namespace {

// The four bytes of a \u field, widened to whole characters so that an error
// text quoting them stays valid UTF-8.
std::string_view escape_field(std::string_view token, std::size_t pos) {
    // The caller has checked that four bytes are there, so the slice stays inside token. In "123é"
    // the fourth byte is only the first half of "é"; the field grows to five bytes, and hex4
    // refuses it by its size.
    std::size_t end = pos + 4;
    while (end < token.size() && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) ++end;
    return token.substr(pos, end - pos);
}

std::optional<unsigned> hex4(std::string_view field) {
    if (field.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (char c : field) {
        // Each digit moves the earlier ones up four bits: "00E9" runs through 0, 0, 0xE and ends
        // at 0xE9.
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// The character a one-letter escape stands for.
std::optional<char> simple_escape(char e) {
    switch (e) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return std::nullopt;
    }
}

// A \u escape at pos, with the low half of a surrogate pair after a high one.
QxtResult<std::size_t> read_unicode_escape(std::string_view token, std::size_t pos,
                                           std::string& out) {
    if (pos + 6 > token.size()) return qxt_fail("invalid_escape: incomplete unicode");
    const std::string_view field = escape_field(token, pos + 2);
    const auto unit = hex4(field);
    if (!unit) return qxt_fail("invalid_escape: invalid unicode \\u" + std::string(field));
    pos += 6;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
        return qxt_fail("invalid_surrogate: isolated low surrogate");
    }
    if (*unit < 0xD800 || *unit > 0xDBFF) {
        append_utf8(out, *unit);
        return pos;
    }
    // pos is now past the first escape. The length test comes first, so both index reads and the
    // second field stay inside token.
    if (pos + 6 > token.size() || token[pos] != '\\' || token[pos + 1] != 'u') {
        return qxt_fail("invalid_surrogate: isolated high surrogate");
    }
    const std::string_view low_field = escape_field(token, pos + 2);
    const auto low = hex4(low_field);
    if (!low) {
        return qxt_fail("invalid_surrogate: invalid low surrogate \\u" + std::string(low_field));
    }
    if (*low < 0xDC00 || *low > 0xDFFF) {
        return qxt_fail("invalid_surrogate: expected low surrogate");
    }
    append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
    return pos + 6;
}

}  // namespace

std::size_t char_length(std::string_view text, std::size_t pos) {
    std::size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - pos;
}

QxtResult<std::size_t> read_escape(std::string_view token, std::size_t pos, std::string& out) {
    if (pos + 1 >= token.size()) return qxt_fail("unterminated_quote");
    const char e = token[pos + 1];
    if (const auto plain = simple_escape(e)) {
        out.push_back(*plain);
        return pos + 2;
    }
    if (e == 'u') return read_unicode_escape(token, pos, out);
    // Quotes the whole character after the backslash, since its first byte alone could be broken
    // UTF-8 in the message.
    return qxt_fail("invalid_escape: unknown \\" +
                    std::string(token.substr(pos + 1, char_length(token, pos + 1))));
}

}  // namespace kelu::qxt
