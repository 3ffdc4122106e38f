/*
 * Checks, decodes, converts, measures, trims and quotes text, chiefly UTF-8. Two paths lead
 * through it: scan_sequence judges a sequence strictly and serves find_utf8_error and lossy_utf8,
 * while next_code_point decodes without judging and serves the code that walks text by code
 * points. Input that may be malformed therefore needs the first path before the second, as in
 * utf8_to_latin1. The functions keep no shared state; those that return views point into the
 * caller's text, which must outlive them.
 */
#include "kelu/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kelu {
namespace {

// Length of the valid prefix of the sequence starting at pos (0 when the lead
// byte itself is bad), the sequence's full length, and whether it is whole.
struct SequenceScan {
    std::size_t valid = 0;
    std::size_t need = 0;
};

// valid equals need only for a whole, well-formed sequence; {0, 1} for a bad lead keeps the two
// apart. The second byte has narrower limits after some leads: E0 below A0 or F0 below 90 would be
// overlong, ED above 9F a surrogate, F4 above 8F past U+10FFFF.
SequenceScan scan_sequence(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {1, 1};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1};
    }
    std::size_t valid = 1;
    for (std::size_t k = 1; k < need; ++k) {
        // E2 82 at the end of the text gives {2, 3}.
        if (pos + k >= s.size()) return {valid, need};
        const auto b = static_cast<unsigned char>(s[pos + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return {valid, need};
        ++valid;
    }
    return {valid, need};
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII, the bulk of most documents, pass 32 bytes at a time,
        // then eight.
        if (bytes.size() - pos >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, bytes.data() + pos, sizeof words);
            // One test serves all 32 bytes, since a high bit set in any word survives the OR.
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
                pos += 32;
                continue;
            }
        }
        if (bytes.size() - pos >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                pos += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(bytes[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        const SequenceScan scan = scan_sequence(bytes, pos);
        if (scan.valid == scan.need) {
            pos += scan.need;
            continue;
        }
        // Bytes that are good up to the end could be completed by more input, so they count as
        // incomplete: E2 82 does, while E2 82 41 is an error of length 2.
        if (scan.valid > 0 && pos + scan.valid == bytes.size()) {
            return Utf8Error{pos, 0, true};
        }
        return Utf8Error{pos, scan.valid == 0 ? 1 : scan.valid, false};
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
    return !find_utf8_error(bytes).has_value();
}

std::string utf8_error_text(const Utf8Error& error) {
    if (error.incomplete) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(error.index);
    }
    return "invalid utf-8 sequence of " + std::to_string(error.length) + " bytes from index " +
           std::to_string(error.index);
}

// A broken sequence becomes one U+FFFD for its whole valid prefix, so F0 9F 41 gives one
// replacement and then A. A bad lead has no valid prefix and is passed as one byte, which keeps
// the loop moving.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            out.push_back(bytes[pos++]);
            continue;
        }
        const SequenceScan scan = scan_sequence(bytes, pos);
        if (scan.valid == scan.need) {
            out.append(bytes.substr(pos, scan.need));
            pos += scan.need;
        } else {
            out.append("\xEF\xBF\xBD");
            pos += scan.valid == 0 ? 1 : scan.valid;
        }
    }
    return out;
}

// Needs pos below text.size(), and valid UTF-8 for a meaningful result, as nothing is checked. It
// moves pos by at least one byte and not past the end, so loops over it finish.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t need = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (pos + need > text.size()) need = text.size() - pos;
    char32_t cp = need == 1 ? b0 : need == 2 ? (b0 & 0x1F) : need == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < need; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    }
    pos += need;
    return cp;
}

// Takes the value as it comes; the callers here keep surrogates out. U+00E9 becomes C3 A9, from
// 0xE9 >> 6 and the low six bits.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Reads two bytes, so pos + 1 must lie inside the text. 20 AC is 0x20AC in big-endian order and
// 0xAC20 in the other.
unsigned code_unit_at(std::string_view bytes, std::size_t pos, Utf16Order order) {
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
    return order == Utf16Order::BigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0;
}

void append_code_unit(std::string& out, unsigned unit, Utf16Order order) {
    const auto hi = static_cast<char>(unit >> 8);
    const auto lo = static_cast<char>(unit & 0xFF);
    if (order == Utf16Order::BigEndian) {
        out.push_back(hi);
        out.push_back(lo);
    } else {
        out.push_back(lo);
        out.push_back(hi);
    }
}

}  // namespace

// Odd lengths and unpaired surrogates give nullopt. A byte order mark in the given order is kept
// as U+FEFF.
std::optional<std::string> decode_utf16(std::string_view bytes, Utf16Order order) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    // Enough for any input: a lone unit of two bytes becomes at most three, and a pair of four
    // bytes becomes four.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t pos = 0; pos < bytes.size(); pos += 2) {
        const unsigned unit = code_unit_at(bytes, pos, order);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(out, unit);
            continue;
        }
        if (pos + 2 >= bytes.size()) return std::nullopt;
        const unsigned low = code_unit_at(bytes, pos + 2, order);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low half; the loop steps over the high one.
        pos += 2;
    }
    return out;
}

void append_utf16(std::string& out, std::string_view text, Utf16Order order) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        if (cp < 0x10000) {
            append_code_unit(out, cp, order);
        } else {
            // For U+1F600 v is 0xF600, which splits into 0xD800 + 0x3D and 0xDC00 + 0x200, the
            // pair D83D DE00.
            const char32_t v = cp - 0x10000;
            append_code_unit(out, 0xD800 + (v >> 10), order);
            append_code_unit(out, 0xDC00 + (v & 0x3FF), order);
        }
    }
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 bytes are the code points themselves; the cast keeps a byte such as E9 from turning
    // negative where char is signed.
    for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
    return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view text) {
    // next_code_point does not check, so bad bytes must be refused before the loop.
    if (!is_valid_utf8(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        if (cp > 0xFF) return std::nullopt;
        out.push_back(static_cast<char>(cp));
    }
    return out;
}

namespace {
bool is_continuation_byte(char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}
}  // namespace

// Counts the bytes that do not continue a sequence, which is the number of code points when the
// text is valid UTF-8.
std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (char ch : text) count += is_continuation_byte(ch) ? 0 : 1;
    return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (is_continuation_byte(text[pos])) continue;
        // Cutting where the next code point starts keeps the last one whole: for 61 C3 A9 62 and a
        // count of 2 the cut falls at byte 3.
        if (seen == count) return text.substr(0, pos);
        ++seen;
    }
    return text;
}

// The zero width space U+200B is not among them.
bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_whitespace(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Walks back over continuation bytes to the lead: for C2 A0 at the end, start goes from A0
        // to C2, which decodes as U+00A0.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_unicode_whitespace(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    // npos means that no piece is open, so runs of white space give no empty pieces.
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t here = pos;
        if (is_unicode_whitespace(next_code_point(text, pos))) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

std::string quote_diagnostic(std::string_view text) {
    std::string out = "\"";
    const auto hex = [&out](unsigned code) {
        char digits[8];
        out += "\\u{";
        out.append(digits, std::to_chars(digits, digits + sizeof digits, code, 16).ptr);
        out += '}';
    };
    // Goes by bytes; what no case covers, broken UTF-8 included, is copied as it stands.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // At the end next is 0, which fits none of the ranges below.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    hex(c);
                } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls
                    hex(next);
                    ++i;
                } else if (c == 0xE2 && next == 0x80 && i + 2 < text.size() &&
                           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {  // U+2028, U+2029
                    hex(text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
                    i += 2;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += '"';
    return out;
}

// Texts of different lengths are unequal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
}

}  // namespace kelu
