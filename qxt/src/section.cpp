// Sections: the header's count and form, lists of "@n" items, one-line lists
// of scalars, tables and keyed maps.
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cell_lexer.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "reader.hpp"
#include "scalar.hpp"

namespace kelu::qxt::detail {
namespace {

// What a section header declares: the count, whether the section is a
// keyed map ("[n:]"), and the text after the count's "]".
struct SectionHeader {
    DeclaredCount count;
    bool keyed = false;
    std::string_view after;
};

// Cuts the text at the first "]": "[3]{a,b}" gives the count text "3" and after "{a,b}". Without a
// leading "[" or without a "]" there is no count, and the header fails.
QxtResult<SectionHeader> parse_section_header(std::string_view header_text) {
    const std::string_view text = trim_unicode_whitespace(header_text);
    const std::size_t close = text.starts_with('[') ? text.find(']') : std::string_view::npos;
    if (close == std::string_view::npos) return qxt_fail("invalid_count");
    SectionHeader head;
    std::string_view count_text = text.substr(1, close - 1);
    head.after = text.substr(close + 1);
    head.keyed = count_text.ends_with(':');
    if (head.keyed) {
        count_text.remove_suffix(1);
        // The member keys come from the first declared field, so a keyed header needs a field
        // list. This error wins over a bad count, which is parsed later.
        if (!head.after.starts_with('{')) return qxt_fail("keyed_map: missing field declaration");
    }
    KELU_TRY_ASSIGN(head.count, parse_declared_count(count_text));
    if (head.keyed && head.count == 0u) {
        return qxt_fail("keyed_map: zero count [0:] is invalid (an empty object uses Section 7.7)");
    }
    return head;
}

// The item after "@n ": "=" and a scalar, "{}" and an object body, or "["
// and a section; none for any other form, which ends the list.
QxtResult<std::optional<Parsed>> read_list_item(Reader& reader, std::size_t line, std::size_t depth,
                                                std::size_t nesting, std::string_view form) {
    // form has at least one character, since parse_list_items stops at an item with nothing after
    // its space; front() relies on that.
    if (form.front() == '=') {
        KELU_TRY_ASSIGN(auto value, scalar_value(form.substr(1)));
        return Parsed{std::move(value), 1};
    }
    if (form.starts_with("{}")) {
        Parsed item{JsonValue::object(), 1};
        // The body stands one level deeper than its "@n {}" line and starts on the line below.
        // consumed begins at 1 for the item's own line and grows by the body's lines.
        KELU_TRY_ASSIGN(const std::size_t body,
                        parse_object_body(reader, line + 1, depth + 1, nesting + 1, item.value));
        item.consumed += body;
        return item;
    }
    if (form.front() == '[') return parse_section(reader, line, depth + 1, nesting + 1, form);
    return std::optional<Parsed>();
}

// Reads items until a line does not fit, without knowing the declared count; parse_section
// compares the two afterwards. The returned line count leaves out the header, which parse_section
// adds.
QxtResult<Parsed> parse_list_items(Reader& reader, std::size_t start, std::size_t depth,
                                   std::size_t nesting) {
    JsonValue items = JsonValue::array();
    KELU_TRY(reader.budget.charge(2));
    const Lines& lines = reader.lines;
    std::size_t i = start;
    while (i < lines.size()) {
        const auto stripped = depth > 0 ? strip_indent(lines[i], depth) : lines[i];
        if (!stripped) break;
        const std::string_view rest = *stripped;
        if (rest.empty() || is_header_line(rest) || rest.front() != '@') break;
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos || space + 1 >= rest.size()) break;
        const std::string_view id = rest.substr(1, space - 1);
        // Numbered ids run from 0 without gaps: with two items read, size() is 2, so "@2" passes
        // and "@3" fails.
        if (const auto number = read_unsigned(id); number && *number != items.size()) {
            return qxt_fail("invalid_item_id: expected @" + std::to_string(items.size()) +
                            ", got @" + std::string(id));
        }
        KELU_TRY_ASSIGN(auto item,
                        read_list_item(reader, i, depth, nesting, rest.substr(space + 1)));
        if (!item) break;
        if (reader.budget.active()) {
            const JsonValue& value = item->value;
            // A separator costs 1 from the second item on, and a primitive adds its own size. A
            // nested list adds nothing more here, as it was charged while it was read.
            const std::uint64_t share =
                (items.empty() ? 0 : 1) + (value.is_primitive() ? scalar_size(value) : 0);
            KELU_TRY(reader.budget.charge(share));
        }
        items.push_back(std::move(item->value));
        i += item->consumed;
    }
    return Parsed{std::move(items), i - start};
}

// The one-line list after "]: ".
QxtResult<Parsed> parse_inline_list(Reader& reader, DeclaredCount count, std::string_view items) {
    // "1, 2, 3" splits into "1", " 2" and " 3", which is why each piece is trimmed below. A wrong
    // count is reported ahead of a bad scalar, as no piece is parsed yet.
    const auto pieces = split_cells(items, ',');
    KELU_TRY(check_count(count, pieces.size()));
    JsonValue values = JsonValue::array();
    for (const std::string_view piece : pieces) {
        KELU_TRY_ASSIGN(auto value, scalar_value(trim_unicode_whitespace(piece)));
        values.push_back(std::move(value));
    }
    KELU_TRY(reader.budget.charge_shallow(values));
    return Parsed{std::move(values), 1};
}

// Moves the first field's value out of each row and makes it the row's name in the map: with
// fields id and name, {"id":"a","name":"x"} becomes member "a" holding {"name":"x"}.
QxtResult<JsonValue> parse_keyed_map_rows(Reader& reader, JsonValue rows,
                                          const std::vector<std::string>& fields) {
    // With the key column alone, a row would have nothing left once the key is taken out.
    if (fields.size() < 2) return qxt_fail("keyed_map: header must declare at least two fields");
    const std::string& key_column = fields.front();
    JsonValue map = JsonValue::object();
    std::unordered_set<std::string> keys;
    for (auto& row : rows) {
        const auto found = row.find(key_column);
        if (found == row.end()) return qxt_fail("keyed_map: row missing key column " + key_column);
        // A key that is no text becomes its JSON text, so the number 7 and the text "7" are the
        // same key and the second fails as a duplicate. The replace handler keeps dump from
        // throwing on invalid UTF-8.
        std::string key = found->is_string()
                              ? found->get<std::string>()
                              : found->dump(-1, ' ', false, JsonValue::error_handler_t::replace);
        if (!keys.insert(key).second) return qxt_fail("keyed_map: duplicate member key " + key);
        if (reader.budget.active()) {
            // The row was charged without the key column's name; its value
            // becomes the member key, which is never shorter.
            const std::uint64_t value_size =
                found->is_primitive() ? scalar_size(*found) : charged_size(*found);
            reader.budget.refund(value_size);
            KELU_TRY(reader.budget.charge(key_size(key) + 1));
        }
        // Erasing invalidates found, so the key was copied and the sizes were taken first.
        row.erase(found);
        append_member(map, std::move(key), std::move(row));
    }
    return map;
}

// True when a field list without "@" keys has a constant column; an "@" key
// belongs to grouped sections alone.
QxtResult<bool> has_constant_column(const std::vector<FieldDeclaration>& declarations) {
    bool constant = false;
    for (const auto& declaration : declarations) {
        if (declaration.is_key) {
            return qxt_fail("invalid field name: @" + declaration.name +
                            " (an @ key column is valid only in a grouped section)");
        }
        // No early return at the first constant: a later "@" key must still be refused.
        constant = constant || declaration.has_constant;
    }
    return constant;
}

// A section whose header has a field list: a table, a keyed map, a table
// with constant columns, or a grouped section.
QxtResult<Parsed> parse_table_section(Reader& reader, std::size_t header, std::size_t depth,
                                      std::size_t nesting, const SectionHeader& head) {
    const std::string_view after = head.after;
    const auto brace = find_unquoted_close_brace(after);
    if (!brace) return qxt_fail("invalid field declaration");
    const std::string_view field_text = after.substr(0, *brace + 1);
    const std::string_view trailing = trim_unicode_whitespace(after.substr(*brace + 1));
    std::vector<std::string> fields;
    if (!head.keyed && trailing.empty() &&
        field_text.find_first_of("=@") != std::string_view::npos) {
        KELU_TRY_ASSIGN(auto declarations, parse_field_declarations(field_text));
        KELU_TRY_ASSIGN(const bool constant, has_constant_column(declarations));
        if (constant) {
            return parse_constant_table_rows(reader, header, depth, nesting, declarations,
                                             head.count);
        }
        for (auto& declaration : declarations) fields.push_back(std::move(declaration.name));
    } else if (!head.keyed && trailing.size() >= 6 && trailing.starts_with("group=")) {
        KELU_TRY_ASSIGN(const auto declarations, parse_field_declarations(field_text));
        return parse_grouped_section(reader, header, depth, nesting, declarations, trailing,
                                     head.count);
    } else if (!trailing.empty()) {
        // A keyed map with trailing text ends here, "group=" included, because both branches above
        // require a header that is not keyed.
        return qxt_fail("malformed_header_field: unexpected content after field declaration: " +
                        std::string(trailing));
    } else {
        KELU_TRY_ASSIGN(fields, parse_field_list(field_text));
    }
    RowFate fate;
    // Must be set before the rows are read: parse_keyed_map_rows corrects their charge on the
    // footing that the key column's name was left out of it.
    fate.keyed = head.keyed;
    KELU_TRY_ASSIGN(auto rows, parse_counted_table(reader, header, depth, nesting, fields,
                                                   head.count, nullptr, fate));
    if (!head.keyed) return rows;
    KELU_TRY_ASSIGN(auto map, parse_keyed_map_rows(reader, std::move(rows.value), fields));
    return Parsed{std::move(map), rows.consumed};
}

}  // namespace

// Picks the form by what follows the count: ": " means a one-line list, "{" a field list, and
// otherwise "@n" items are read. Nesting is checked first because list items lead back here with
// nesting + 1. The consumed count includes the header line.
QxtResult<Parsed> parse_section(Reader& reader, std::size_t header, std::size_t depth,
                                std::size_t nesting, std::string_view header_text) {
    KELU_TRY(check_nesting(nesting));
    KELU_TRY_ASSIGN(const auto head, parse_section_header(header_text));
    const std::string_view after = head.after;
    // "[0]" alone is complete, and no line below it is read. "[0]{" and "[0]:" go on, so that
    // their remaining text is still checked.
    if (!head.keyed && head.count == 0u &&
        (after.empty() || (after.front() != '{' && after.front() != ':'))) {
        return empty_array(reader);
    }
    // Nothing follows the colon, so the count must agree with 0: "[0]:" is an empty array, "[2]:"
    // an error.
    if (after == ": " || after == ":") {
        KELU_TRY(check_count(head.count, 0));
        return empty_array(reader);
    }
    if (after.starts_with(": ")) return parse_inline_list(reader, head.count, after.substr(2));
    if (after.starts_with('{')) return parse_table_section(reader, header, depth, nesting, head);

    KELU_TRY_ASSIGN(auto items, parse_list_items(reader, header + 1, depth, nesting));
    KELU_TRY(check_count(head.count, items.value.size()));
    return Parsed{std::move(items.value), items.consumed + 1};
}

}  // namespace kelu::qxt::detail
