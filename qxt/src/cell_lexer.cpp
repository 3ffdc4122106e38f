// The QXT cell lexer: cells, quotes, quoted texts and counts.
#include "cell_lexer.hpp"

#include <charconv>

#include "kelu/result.hpp"
#include "number_text.hpp"
#include "string_escapes.hpp"

namespace kelu::qxt {

// Scans text left to right while tracking double quotes, so that delimiters, needles and braces
// inside a quoted text are passed over. split_cells and the find functions only locate pieces and
// return views or positions, so the source text must outlive the cells. unquote_string then checks
// a located token strictly and builds its text. The two number readers share read_unsigned, to
// which parse_count adds its own rule on zeros and an error text.
std::vector<std::string_view> split_cells(std::string_view text, char delimiter) {
    std::vector<std::string_view> cells;
    bool in_quotes = false;
    bool escaped = false;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (escaped) {
            escaped = false;
        } else if (in_quotes && c == '\\') {
            escaped = true;
        } else if (c == '"') {
            in_quotes = !in_quotes;
        } else if (!in_quotes && c == delimiter) {
            cells.push_back(text.substr(start, pos - start));
            start = pos + 1;
        }
    }
    // The rest is pushed even when empty: "a,,b," gives "a", "", "b", "", and an empty text gives
    // one empty cell.
    cells.push_back(text.substr(start));
    return cells;
}

std::size_t find_closing_quote(std::string_view text, std::size_t open) {
    for (std::size_t pos = open + 1; pos < text.size(); ++pos) {
        if (text[pos] == '\\') {
            // With the loop's own step this skips two characters; a backslash at the very end runs
            // out of the loop to npos.
            ++pos;
        } else if (text[pos] == '"') {
            return pos;
        }
    }
    return std::string_view::npos;
}

std::optional<std::size_t> find_outside_quotes(std::string_view text, std::string_view needle) {
    bool in_quotes = false;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (in_quotes) {
            if (c == '\\') {
                ++pos;
            } else if (c == '"') {
                in_quotes = false;
            }
        } else if (c == '"') {
            // Tested before the needle, so a needle that begins with a double quote is never
            // found.
            in_quotes = true;
        } else if (text.substr(pos).starts_with(needle)) {
            return pos;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> find_unquoted_close_brace(std::string_view text) {
    return find_outside_quotes(text, "}");
}

QxtResult<std::string> unquote_string(std::string_view token) {
    // The size test also keeps size() - 2 below from wrapping around.
    if (token.size() < 2 || token.front() != '"') return qxt_fail("unterminated_quote");
    std::string out;
    out.reserve(token.size() - 2);
    std::size_t pos = 1;
    while (true) {
        if (pos >= token.size()) return qxt_fail("unterminated_quote");
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
        // characters.
        const auto c = static_cast<unsigned char>(token[pos]);
        if (c == '"') {
            if (pos != token.size() - 1)
                return qxt_fail("trailing_characters: after closing quote");
            return out;
        }
        if (c < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            // The two hex digits are the byte's halves: a raw tab, 0x09, is reported as U+0009.
            return qxt_fail(std::string("invalid_escape: unescaped control U+00") + hex[c >> 4] +
                            hex[c & 0x0F]);
        }
        if (c != '\\') {
            const std::size_t length = char_length(token, pos);
            out.append(token.substr(pos, length));
            pos += length;
            continue;
        }
        KELU_TRY_ASSIGN(pos, read_escape(token, pos, out));
    }
}

QxtResult<std::uint64_t> parse_count(std::string_view text) {
    // Unlike item numbers, a count has no leading zeros.
    if (text.size() <= 1 || text.front() != '0') {
        if (const auto value = read_unsigned(text)) return *value;
    }
    return qxt_fail("invalid_count: " + std::string(text));
}

std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars stops at the first other character and still succeeds, so without this check
    // "12a" would read as 12.
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still fail here, when the number exceeds 64 bits.
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace kelu::qxt
