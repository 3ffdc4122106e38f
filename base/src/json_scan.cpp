/*
 * Steps through a JSON text in place, so that a caller can read the values it wants and skip the
 * rest, with the grammar checked on the way. A caller enters a container, asks for the next member
 * or element until there is none, and reads or skips one value after each; finish() comes last.
 * The methods share a position, a depth, a mark for a container just opened and a failure mark,
 * and once that is set the later steps refuse.
 */
#include "kelu/json_scan.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kelu/json_read.hpp"
#include "string_runs.hpp"

namespace kelu {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// U+20AC becomes E2 82 AC: the first byte holds the length mark and the top bits, each later one
// six bits. Values are not checked here; scan_escape refuses lone surrogates first.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code_point >> 6));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code_point >> 12));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code_point >> 18));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

// Returns false so that a step can mark failure and leave at once. No method here clears the mark.
bool JsonScanner::fail() {
    failed_ = true;
    return false;
}

void JsonScanner::skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
}

bool JsonScanner::take(char c) {
    skip_space();
    if (failed_ || at_ >= text_.size() || text_[at_] != c) return fail();
    ++at_;
    return true;
}

// Judges by the first character and consumes only white space; a misspelt literal or malformed
// number comes to light when it is scanned.
JsonScanner::Kind JsonScanner::peek() {
    skip_space();
    if (failed_ || at_ >= text_.size()) return Kind::Invalid;
    const char c = text_[at_];
    if (c == '{') return Kind::Object;
    if (c == '[') return Kind::Array;
    if (c == '"') return Kind::String;
    if (c == '-' || is_digit(c)) return Kind::Number;
    if (c == 't' || c == 'f' || c == 'n') return Kind::Literal;
    return Kind::Invalid;
}

// Expects at_ on the opening bracket, where peek() leaves it.
bool JsonScanner::open_container() {
    if (depth_ == max_json_depth) return fail();
    ++depth_;
    ++at_;
    first_ = true;
    return true;
}

bool JsonScanner::enter_object() {
    return peek() == Kind::Object ? open_container() : fail();
}

bool JsonScanner::enter_array() {
    return peek() == Kind::Array ? open_container() : fail();
}

// In [7,8] this meets first_ set before 7, a comma before 8, and then the bracket. Only a depth is
// kept, not the kinds of the open containers, so the caller must pass the bracket that matches the
// innermost one.
bool JsonScanner::after_value_in(char close, bool& more) {
    skip_space();
    if (failed_ || at_ >= text_.size()) return fail();
    if (text_[at_] == close) {
        ++at_;
        --depth_;
        first_ = false;  // the container was its parent's value
        more = false;
        return true;
    }
    if (first_) {
        more = true;
        return true;
    }
    if (text_[at_] != ',') return fail();
    ++at_;
    more = true;
    return true;
}

// False means the object has ended or the scan has failed; finish() tells the two apart in the
// end.
bool JsonScanner::next_member(std::string& key) {
    bool more = false;
    if (!after_value_in('}', more) || !more) return false;
    key.clear();
    skip_space();
    // Requiring a quote also refuses the trailing comma of {"a":1,}.
    if (at_ >= text_.size() || text_[at_] != '"') return fail();
    if (!scan_string(&key) || !take(':')) return fail();
    first_ = false;
    return true;
}

// A comma is enough to report an element, so the trailing comma of [1,] is refused only when the
// value is read or skipped.
bool JsonScanner::next_element() {
    bool more = false;
    if (!after_value_in(']', more) || !more) return false;
    first_ = false;
    return true;
}

bool JsonScanner::read_string(std::string& text) {
    text.clear();
    if (peek() != Kind::String) return fail();
    if (!scan_string(&text)) return false;
    first_ = false;
    return true;
}

// Any value but true is skipped whole and gives false, so the position moves past the value either
// way. A malformed one gives false with the failure marked.
bool JsonScanner::read_true() {
    if (peek() == Kind::Literal && text_.substr(at_).starts_with("true")) {
        at_ += 4;
        first_ = false;
        return true;
    }
    skip_value();
    return false;
}

bool JsonScanner::skip_value() {
    switch (peek()) {
        case Kind::String:
            if (!scan_string(nullptr)) return false;
            break;
        case Kind::Number:
            if (!scan_number()) return false;
            break;
        case Kind::Literal:
            if (!scan_literal()) return false;
            break;
        case Kind::Object:
        case Kind::Array: {
            // The containers open inside this one: '}' or ']' each.
            std::vector<char> closes;
            std::string key;
            // An explicit stack takes the place of recursion; the inner skip_value() is reached
            // only for what is not a container. In [[],1] the inner array opens and closes, the
            // outer one finds the comma, and 1 is skipped before the last bracket empties the
            // stack.
            do {
                const Kind kind = peek();
                if (kind == Kind::Object || kind == Kind::Array) {
                    if (!open_container()) return false;
                    closes.push_back(kind == Kind::Object ? '}' : ']');
                } else if (!skip_value()) {
                    return false;
                }
                // What follows a value, or opens a container, in the
                // containers that are open.
                while (!closes.empty()) {
                    const bool more = closes.back() == '}' ? next_member(key) : next_element();
                    // An ended container and a failure both give false, so the mark is tested
                    // before anything is popped.
                    if (failed_) return false;
                    if (more) break;
                    closes.pop_back();
                }
            } while (!closes.empty());
            break;
        }
        case Kind::Invalid:
            return fail();
    }
    first_ = false;
    return true;
}

// Text left after the value, as in 1 2, or a container still open gives false without setting the
// mark.
bool JsonScanner::finish() {
    skip_space();
    return !failed_ && depth_ == 0 && at_ == text_.size() && at_ > 0;
}

// A null decoded checks the string without copying it. In a\nb the run a is appended at the
// backslash, the escape adds a line feed, and a new run starts at b; valid UTF-8 stays inside a
// run.
bool JsonScanner::scan_string(std::string* decoded) {
    ++at_;  // the opening quote, which peek() has seen
    std::size_t run = at_;
    while (true) {
        at_ = plain_string_run_end<true>(text_, at_);
        if (at_ >= text_.size()) return fail();
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"' || c == '\\') {
            if (decoded != nullptr) decoded->append(text_.substr(run, at_ - run));
            if (c == '"') {
                ++at_;
                return true;
            }
            if (!scan_escape(decoded)) return false;
            run = at_;
        } else if (c < 0x20 || !scan_utf8()) {
            return fail();
        }
    }
}

bool JsonScanner::scan_escape(std::string* decoded) {
    ++at_;  // the backslash
    if (at_ >= text_.size()) return fail();
    const char c = text_[at_++];
    char plain = 0;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            plain = c;
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            break;
        default:
            return fail();
    }
    if (c != 'u') {
        if (decoded != nullptr) decoded->push_back(plain);
        return true;
    }
    // Gives -1, with at_ unmoved, unless four hex digits follow.
    const auto unit = [this]() -> int {
        if (text_.size() - at_ < 4) return -1;
        int value = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hex_value(text_[at_ + static_cast<std::size_t>(k)]);
            if (digit < 0) return -1;
            value = value << 4 | digit;
        }
        at_ += 4;
        return value;
    };
    const int first = unit();
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return fail();
    std::uint32_t code_point = static_cast<std::uint32_t>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
        if (text_.size() - at_ < 2 || text_[at_] != '\\' || text_[at_ + 1] != 'u') return fail();
        at_ += 2;
        const int second = unit();
        // The lower bound also catches the -1 of unit().
        if (second < 0xDC00 || second > 0xDFFF) return fail();
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
        code_point =
            0x10000 + ((code_point - 0xD800) << 10) + static_cast<std::uint32_t>(second - 0xDC00);
    }
    if (decoded != nullptr) append_utf8(*decoded, code_point);
    return true;
}

// One UTF-8 sequence of two to four bytes, as RFC 3629 allows them: no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool JsonScanner::scan_utf8() {
    // Past the end this gives 0, below every range tested, so a sequence cut short is refused.
    const auto byte = [this](std::size_t k) -> unsigned {
        return at_ + k < text_.size() ? static_cast<unsigned char>(text_[at_ + k]) : 0u;
    };
    const unsigned lead = byte(0);
    unsigned low = 0x80;
    unsigned high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The limits on the second byte do what the lead alone cannot: E0 below A0 is overlong, ED
        // above 9F a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    if (byte(1) < low || byte(1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
    }
    at_ += length;
    return true;
}

bool JsonScanner::scan_number() {
    const std::size_t start = at_;
    const auto digits = [this] {
        const std::size_t from = at_;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        return at_ - from;
    };
    if (text_[at_] == '-') ++at_;
    // A zero stands alone: 01 stops before the 1, which the next step refuses.
    if (at_ < text_.size() && text_[at_] == '0') {
        ++at_;
    } else if (digits() == 0) {
        return fail();
    }
    bool integer = true;
    if (at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        integer = false;
        if (digits() == 0) return fail();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        ++at_;
        integer = false;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        if (digits() == 0) return fail();
    }
    // An integer this short is finite whatever its kind; any other number
    // must stay finite as a float, as the reader requires.
    if (integer && at_ - start < 300) return true;
    // strtod needs a terminated string, hence the copy; 1e400 turns out infinite and fails.
    const std::string token(text_.substr(start, at_ - start));
    if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return fail();
    return true;
}

// Matches a prefix only, so the x of nullx is left for the next step to refuse.
bool JsonScanner::scan_literal() {
    for (std::string_view literal : {"true", "false", "null"}) {
        if (text_.substr(at_).starts_with(literal)) {
            at_ += literal.size();
            return true;
        }
    }
    return fail();
}

}  // namespace kelu
