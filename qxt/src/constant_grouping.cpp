// The texts of constant columns ("name=value" in a field list) and of
// grouped sections' subheaders ("column=value [count]"), read and written.
#include "constant_grouping.hpp"

#include <unordered_set>

#include "cell_lexer.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "scalar.hpp"

namespace kelu::qxt {
// Turns field lists and group subheaders into names, raw constant texts and values, and formats
// constants for writing. Both readers cut the text at quote-aware positions first and only then
// unquote or check the pieces. parse_field_declarations leaves constants as raw text for a later
// check_const_value, whereas parse_group_subheader calls it at once, so both kinds of value obey
// the same rules. For writing, format_const_value must run first, since format_field_declarations
// joins its text in unchanged.
std::string group_error(std::string_view detail) {
    return "invalid_group_header: " + std::string(detail);
}

QxtResult<std::vector<FieldDeclaration>> parse_field_declarations(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        return qxt_fail("invalid field declaration: " + std::string(text));
    }
    std::vector<FieldDeclaration> declarations;
    // "{}" is a valid empty list; split_cells would return one empty cell for it, which fails
    // below as an empty entry.
    if (text.size() == 2) return declarations;
    // Only quotes protect a comma, so a constant that contains one has to be quoted.
    for (std::string_view entry : split_cells(text.substr(1, text.size() - 2), ',')) {
        entry = trim_unicode_whitespace(entry);
        FieldDeclaration declaration;
        if (entry.starts_with('@')) {
            declaration.is_key = true;
            entry.remove_prefix(1);
        }
        if (entry.empty()) return qxt_fail("malformed_header_field: empty field entry");
        if (entry.front() == '"') {
            // The name's end is found before "=" is looked for, so a quoted name may contain "=":
            // "a=b"=1 declares the name a=b with the constant text 1.
            const std::size_t close = find_closing_quote(entry, 0);
            if (close == std::string_view::npos) return qxt_fail("unterminated_quote: field name");
            KELU_TRY_ASSIGN(declaration.name, unquote_string(entry.substr(0, close + 1)));
            if (close + 1 < entry.size()) {
                if (entry[close + 1] != '=') {
                    return qxt_fail(
                        "malformed_header_field: unexpected characters after quoted field name");
                }
                declaration.has_constant = true;
                declaration.constant_text = std::string(entry.substr(close + 2));
            }
        } else {
            // The first "=" separates, so a=b=c gives the name a and the constant text b=c.
            // Without any "=", npos makes the substr below take the whole entry as the name.
            const std::size_t equals = entry.find('=');
            if (equals == 0) return qxt_fail("malformed_header_field: empty field name");
            const std::string_view name = entry.substr(0, equals);
            if (!is_identifier(name)) return qxt_fail("invalid field name: " + std::string(name));
            declaration.name = std::string(name);
            if (equals != std::string_view::npos) {
                declaration.has_constant = true;
                declaration.constant_text = std::string(entry.substr(equals + 1));
            }
        }
        declarations.push_back(std::move(declaration));
    }
    // The set holds views into the declarations, so it is filled only once the vector has stopped
    // growing; a reallocation could move short names and leave the views dangling. Names are
    // compared unquoted, so a and "a" are duplicates.
    std::unordered_set<std::string_view> names;
    for (const auto& declaration : declarations) {
        if (!names.insert(declaration.name).second) {
            return qxt_fail("duplicate_field_name: " + declaration.name);
        }
    }
    return declarations;
}

QxtResult<JsonValue> check_const_value(std::string_view text) {
    if (text.empty()) {
        return qxt_fail(
            "invalid_const_value: empty constant value (the empty string is always quoted)");
    }
    // The markers are matched against the raw text, so a quoted "~" or "^" gets past these checks
    // as an ordinary string.
    if (text == "~") {
        return qxt_fail("invalid_const_value: absent marker ~ is not valid in a field declaration");
    }
    if (text == "^" || is_attachment_schema(text)) {
        return qxt_fail("invalid_const_value: attachment marker is not a scalar");
    }
    KELU_TRY_ASSIGN(auto cell, parse_cell(text, false));
    return cell_to_value(std::move(cell));
}

QxtResult<std::string> parse_quoted_key(std::string_view text) {
    if (text.empty()) return qxt_fail("empty key");
    if (text.front() == '"') {
        const std::size_t close = find_closing_quote(text, 0);
        // This also catches a missing closing quote, because npos cannot equal the last index of a
        // non-empty text.
        if (close != text.size() - 1) return qxt_fail("malformed quoted key: " + std::string(text));
        return unquote_string(text);
    }
    if (!is_identifier(text)) return qxt_fail("invalid key: " + std::string(text));
    return std::string(text);
}

QxtResult<GroupSubheader> parse_group_subheader(std::string_view line) {
    // The last " [" counts, so the value may contain one itself: kind="a [1]" [2] has the count 2.
    const std::size_t bracket = line.ends_with(']') ? line.rfind(" [") : std::string_view::npos;
    if (bracket == std::string_view::npos) {
        return qxt_fail(group_error("subheader missing count bracket"));
    }
    KELU_TRY_ASSIGN(const std::uint64_t count,
                    parse_count(line.substr(bracket + 2, line.size() - 1 - (bracket + 2))));
    if (count == 0) return qxt_fail("invalid_count: a group names at least one record");
    const std::string_view before = line.substr(0, bracket);
    // Quotes are respected here so that a quoted column name may contain "=".
    const auto equals = find_outside_quotes(before, "=");
    if (!equals) return qxt_fail(group_error("subheader missing '='"));
    auto column = parse_quoted_key(before.substr(0, *equals));
    // parse_quoted_key returns a bare detail, hence the explicit wrapping; errors from the count
    // and the value carry their own prefix and pass through unchanged.
    if (!column) return qxt_fail(group_error(column.error().message));
    KELU_TRY_ASSIGN(auto value, check_const_value(before.substr(*equals + 1)));
    return GroupSubheader{std::move(*column), std::move(value), count};
}

QxtResult<std::string> format_const_value(const JsonValue& value) {
    if (value.is_null()) return std::string("-");
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // "}" forces quotes even where needs_quoting does not, because find_unquoted_close_brace
        // would take a bare one for the end of a list.
        if (needs_quoting(text) || text.find('}') != std::string::npos) return quote_string(text);
        return text;
    }
    return format_scalar(value);
}

std::vector<std::string> format_field_declarations(const std::vector<ColumnDeclaration>& columns) {
    std::vector<std::string> entries;
    entries.reserve(columns.size());
    for (const auto& column : columns) {
        std::string entry = format_key(column.name);
        // The constant is appended as it stands, with no quoting here: the name kind with the text
        // fruit becomes kind=fruit.
        if (column.constant_text) entry += "=" + *column.constant_text;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kelu::qxt
