// QXT scalar tokens: the patterns, keys, quoted texts, numbers and cells, and
// field lists.
#include "scalar.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "cell_lexer.hpp"
#include "kelu/json_escape.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "number_text.hpp"

namespace kelu::qxt {
namespace {

bool is_letter_or_underscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Characters that may not stand bare anywhere in a text.
bool forces_quoting(char32_t c) {
    // Control characters, the no-break space and the other Unicode spaces, line separators and the
    // byte order mark. The plain space is not among them, so "a b" may stay bare.
    return c == '"' || c == ',' || c == '\\' || c == '|' || c < 0x20 || (c >= 0x80 && c <= 0xA0) ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

// ASCII only: a letter or underscore, then letters, digits or underscores. An empty text is not an
// identifier.
bool is_identifier(std::string_view text) {
    if (text.empty() || !is_letter_or_underscore(text[0])) return false;
    for (char c : text.substr(1)) {
        if (!is_letter_or_underscore(c) && !is_ascii_digit(c)) return false;
    }
    return true;
}

// The number grammar of JSON, read from left to right. "0", "-0", "1.5" and "2e-3" pass; "+1",
// ".5", "1." and "1e" do not.
bool is_number_token(std::string_view text) {
    std::size_t pos = 0;
    const auto digits = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
        return pos - start;
    };
    if (pos < text.size() && text[pos] == '-') ++pos;
    if (pos < text.size() && text[pos] == '0') {
        // A leading zero stands alone: in "01" the scan stops after the zero and the final length
        // test fails.
        ++pos;
    } else if (pos < text.size() && text[pos] >= '1' && text[pos] <= '9') {
        digits();
    } else {
        return false;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (digits() == 0) return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        if (digits() == 0) return false;
    }
    return pos == text.size();
}

// True when a bracketed part is followed by a colon, with or without spaces between: "a[2]: x" and
// "a[2] :" match, "a[2]x:" does not.
bool has_key_colon(std::string_view text) {
    // Every "[" before the same first "]" leads to the same "]", so each
    // candidate is tried once and the scan stays linear.
    std::size_t pos = 0;
    while ((pos = text.find('[', pos)) != std::string_view::npos) {
        const std::size_t close = text.find(']', pos + 1);
        // With no "]" ahead of this "[", none lies ahead of a later one either.
        if (close == std::string_view::npos) return false;
        std::size_t after = close + 1;
        while (after < text.size()) {
            std::size_t next = after;
            // The position moves on only after the character proved to be whitespace, so it ends
            // at the start of the first other character.
            if (!is_unicode_whitespace(next_code_point(text, next))) break;
            after = next;
        }
        if (after < text.size() && text[after] == ':') return true;
        pos = close + 1;
    }
    return false;
}

// Catches texts that the number grammar may refuse but that read like numbers: "+1", "-.5", ".5",
// "007". A single character is left to is_number_token.
bool is_numeric_lookalike(std::string_view text) {
    if (text.size() < 2) return false;
    if (text[0] == '+' || text[0] == '-') {
        if (is_ascii_digit(text[1])) return true;
        return text[1] == '.' && text.size() >= 3 && is_ascii_digit(text[2]);
    }
    if (text[0] == '.') return is_ascii_digit(text[1]);
    return text[0] == '0' && is_ascii_digit(text[1]);
}

std::string format_key(std::string_view key) {
    std::string out;
    append_key(out, key);
    return out;
}

// Keys are held to a stricter rule than values: "a b" is quoted as a key but can be a bare value.
void append_key(std::string& out, std::string_view key) {
    if (is_identifier(key)) {
        out += key;
    } else {
        append_quoted(out, key);
    }
}

bool is_attachment_schema(std::string_view text) {
    return text.size() >= 3 && text.starts_with("^{") && text.ends_with('}');
}

// Decides whether a text would survive bare. It quotes what parse_cell would read as null, a
// marker, a boolean or a number, then texts whose first or last character or brackets could be
// taken for structure, then any with a forbidden character. A delimiter other than comma or pipe
// is the caller's concern.
bool needs_quoting(std::string_view text) {
    if (text.empty()) return true;
    if (text == "-" || text == "^" || text == "~" || text == "true" || text == "false") return true;
    if (is_attachment_schema(text)) return true;
    if (is_number_token(text) || is_numeric_lookalike(text)) return true;
    // Only the plain space needs this test at the ends, as the other spaces force quotes wherever
    // they stand.
    if (text.front() == ' ' || text.back() == ' ') return true;
    if (text.front() == '#' || text.front() == '.' || text.front() == '@') return true;
    if (has_key_colon(text)) return true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            // Most texts are ASCII: no decoding needed for them.
            if (forces_quoting(byte)) return true;
            // Only the ASCII branch steps by hand; next_code_point moves pos past a longer
            // character itself.
            ++pos;
        } else if (forces_quoting(next_code_point(text, pos))) {
            return true;
        }
    }
    return false;
}

std::string quote_string(std::string_view text) {
    std::string out;
    // Room for the text and its quotes; escapes may still make it grow.
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    append_json_escaped(out, text, JsonEscapes::Short);
    out.push_back('"');
}

QxtResult<std::string> format_number(const JsonValue& number) {
    std::string out;
    KELU_TRY(append_number(out, number));
    return out;
}

// Integers are written in decimal and other numbers through format_float. The 24 bytes suffice for
// the 20 characters of the longest 64-bit integer.
QxtStatus append_number(std::string& out, const JsonValue& number) {
    char buf[24];
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        // parse_cell reads integers as signed 64-bit, so a larger one could not be read back:
        // 9223372036854775807 is written, 9223372036854775808 fails.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return qxt_fail(out_of_range_text(std::to_string(value)));
        }
        out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    } else if (number.is_number_integer()) {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, number.get<std::int64_t>()).ptr);
    } else {
        out += format_float(number.get<double>());
    }
    return {};
}

QxtResult<std::string> format_scalar(const JsonValue& scalar, std::optional<char> delimiter) {
    std::string out;
    KELU_TRY(append_scalar(out, scalar, delimiter));
    return out;
}

// Writes the forms that parse_cell reads. The last branch takes the value to be a string, so
// arrays and objects must not be passed.
QxtStatus append_scalar(std::string& out, const JsonValue& scalar, std::optional<char> delimiter) {
    if (scalar.is_null()) {
        out.push_back('-');
    } else if (scalar.is_boolean()) {
        out += scalar.get<bool>() ? "true" : "false";
    } else if (scalar.is_number()) {
        return append_number(out, scalar);
    } else {
        const auto& text = scalar.get_ref<const std::string&>();
        // needs_quoting covers the comma and the pipe; this adds a delimiter such as a tab, or any
        // other the caller splits cells by.
        if (needs_quoting(text) || (delimiter && text.find(*delimiter) != std::string::npos)) {
            append_quoted(out, text);
        } else {
            out += text;
        }
    }
    return {};
}

// Tests the token from the most specific form to the least. Quoted text comes first, so "true" in
// quotes stays a string, and whatever matches no form is a bare string.
QxtResult<QxtCell> parse_cell(std::string_view token, bool markers_allowed) {
    if (token.empty()) return QxtCell{std::string()};
    if (token.front() == '"') {
        KELU_TRY_ASSIGN(auto text, unquote_string(token));
        return QxtCell{std::move(text)};
    }
    if (token == "~") {
        // The markers have a meaning only in table rows, so elsewhere they are errors and not
        // one-character strings.
        if (!markers_allowed) return qxt_fail("invalid_missing: ~ outside tabular row cell");
        return QxtCell{AbsentMarker{}};
    }
    if (token == "^") {
        if (!markers_allowed) {
            return qxt_fail("invalid_attachment_marker: ^ outside tabular row cell");
        }
        return QxtCell{AttachmentMarker{}};
    }
    if (token == "-") return QxtCell{nullptr};
    if (token == "true") return QxtCell{true};
    if (token == "false") return QxtCell{false};
    if (is_number_token(token)) {
        // A fraction or an exponent makes a float, so "1e3" is a double and "1000" an integer.
        if (token.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t value = 0;
            const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
            // The token is already a valid integer here, so the only possible failure is a value
            // outside the signed 64-bit range.
            if (result.ec != std::errc()) return qxt_fail(out_of_range_text(token));
            return QxtCell{value};
        }
        return QxtCell{parse_float_token(token)};
    }
    return QxtCell{std::string(token)};
}

// Visits the cell by its type. Markers have no JSON value and fail here too, for cells that were
// parsed with markers allowed.
QxtResult<JsonValue> cell_to_value(QxtCell cell) {
    struct Visitor {
        QxtResult<JsonValue> operator()(std::nullptr_t) const { return JsonValue(nullptr); }
        QxtResult<JsonValue> operator()(bool b) const { return JsonValue(b); }
        QxtResult<JsonValue> operator()(std::int64_t i) const {
            if (i < 0) return JsonValue(i);
            // Integers from zero up are stored as unsigned, so 5 is unsigned and -5 signed.
            return JsonValue(static_cast<std::uint64_t>(i));
        }
        QxtResult<JsonValue> operator()(double d) const {
            if (std::isinf(d)) return JsonValue(std::uint64_t{0});
            return JsonValue(d);
        }
        // Takes a non-const reference so that the text can be moved out; this works because the
        // cell is visited as an lvalue.
        QxtResult<JsonValue> operator()(std::string& s) const { return JsonValue(std::move(s)); }
        QxtResult<JsonValue> operator()(AbsentMarker) const {
            return qxt_fail("invalid_missing: ~ in non-tabular context");
        }
        QxtResult<JsonValue> operator()(AttachmentMarker) const {
            return qxt_fail("invalid_attachment_marker: ^ in non-tabular context");
        }
    };
    return std::visit(Visitor{}, cell);
}

// Reads the names between the braces, each one quoted or an identifier, and fails on a repeated
// name.
QxtResult<std::vector<std::string>> parse_field_list(std::string_view text) {
    // The size is tested before front(), which must not be called on an empty text.
    const auto close =
        text.size() >= 2 && text.front() == '{' ? find_unquoted_close_brace(text) : std::nullopt;
    if (!close) return qxt_fail("invalid field declaration: " + std::string(text));
    std::vector<std::string> names;
    // "{}" is a valid list without names and returns before the split, where an empty entry would
    // be refused as a name.
    if (*close == 1) return names;
    for (std::string_view entry : split_cells(text.substr(1, *close - 1), ',')) {
        entry = trim_unicode_whitespace(entry);
        // The size test keeps a lone quote from serving as both ends.
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
            KELU_TRY_ASSIGN(auto name, unquote_string(entry));
            names.push_back(std::move(name));
        } else if (is_identifier(entry)) {
            // A bare name must be an identifier, so a path column such as "a>b" has to be quoted.
            names.emplace_back(entry);
        } else {
            return qxt_fail("invalid field name: " + std::string(entry));
        }
    }
    std::unordered_set<std::string> unique;
    for (const auto& name : names) {
        // Compared after unquoting, so a bare name and the same name in quotes are duplicates.
        if (!unique.insert(name).second) return qxt_fail("duplicate_field_name: " + name);
    }
    return names;
}

}  // namespace kelu::qxt
