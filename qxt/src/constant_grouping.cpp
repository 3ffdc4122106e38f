// Constant columns ("name=value" in a field list) and grouped sections
// (records under "column=value [count]" subheaders, keyed by an "@" column).
#include "constant_grouping.hpp"

#include <unordered_set>

#include "scalar.hpp"
#include "kelu/text.hpp"
#include "reader.hpp"

namespace kelu::qxt {
namespace {

bool is_attachment_schema(std::string_view text) {
    return text.size() >= 3 && text.starts_with("^{") && text.ends_with('}');
}

// Groups and keys of a grouped section are told apart by their written form,
// so the number 1 and the text "1" differ.
std::string canonical_text(const JsonValue& value) {
    auto text = format_scalar(value);
    return text ? std::move(*text) : std::string();
}

std::string group_error(std::string_view detail) {
    return "invalid_group_header: " + std::string(detail);
}

}  // namespace

QxtResult<std::vector<FieldDeclaration>> parse_field_declarations(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        return qxt_fail("invalid field declaration: " + std::string(text));
    }
    std::vector<FieldDeclaration> declarations;
    if (text.size() == 2) return declarations;
    for (std::string_view entry : split_cells(text.substr(1, text.size() - 2), ',')) {
        entry = trim_unicode_whitespace(entry);
        FieldDeclaration declaration;
        if (entry.starts_with('@')) {
            declaration.is_key = true;
            entry.remove_prefix(1);
        }
        if (entry.empty()) return qxt_fail("malformed_header_field: empty field entry");
        if (entry.front() == '"') {
            const std::size_t close = detail::find_closing_quote(entry, 0);
            if (close == std::string_view::npos) return qxt_fail("unterminated_quote: field name");
            auto name = unquote_string(entry.substr(0, close + 1));
            if (!name) return std::unexpected(std::move(name.error()));
            declaration.name = std::move(*name);
            if (close + 1 < entry.size()) {
                if (entry[close + 1] != '=') {
                    return qxt_fail(
                        "malformed_header_field: unexpected characters after quoted field name");
                }
                declaration.has_constant = true;
                declaration.constant_text = std::string(entry.substr(close + 2));
            }
        } else {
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
    if (text == "~") {
        return qxt_fail("invalid_const_value: absent marker ~ is not valid in a field declaration");
    }
    if (text == "^" || is_attachment_schema(text)) {
        return qxt_fail("invalid_const_value: attachment marker is not a scalar");
    }
    auto cell = parse_cell(text, false);
    if (!cell) return std::unexpected(std::move(cell.error()));
    return cell_to_value(std::move(*cell));
}

QxtResult<std::string> parse_quoted_key(std::string_view text) {
    if (text.empty()) return qxt_fail("empty key");
    if (text.front() == '"') {
        const std::size_t close = detail::find_closing_quote(text, 0);
        if (close != text.size() - 1) return qxt_fail("malformed quoted key: " + std::string(text));
        return unquote_string(text);
    }
    if (!is_identifier(text)) return qxt_fail("invalid key: " + std::string(text));
    return std::string(text);
}

QxtResult<GroupSubheader> parse_group_subheader(std::string_view line) {
    const std::size_t bracket = line.ends_with(']') ? line.rfind(" [") : std::string_view::npos;
    if (bracket == std::string_view::npos) {
        return qxt_fail(group_error("subheader missing count bracket"));
    }
    auto count = detail::parse_count(line.substr(bracket + 2, line.size() - 1 - (bracket + 2)));
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count == 0) return qxt_fail("invalid_count: a group names at least one record");
    const std::string_view before = line.substr(0, bracket);
    const auto equals = find_outside_quotes(before, "=");
    if (!equals) return qxt_fail(group_error("subheader missing '='"));
    auto column = parse_quoted_key(before.substr(0, *equals));
    if (!column) return qxt_fail(group_error(column.error().message));
    auto value = check_const_value(before.substr(*equals + 1));
    if (!value) return std::unexpected(std::move(value.error()));
    return GroupSubheader{std::move(*column), std::move(*value), *count};
}

QxtResult<std::string> format_const_value(const JsonValue& value) {
    if (value.is_null()) return std::string("-");
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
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
        if (column.constant_text) entry += "=" + *column.constant_text;
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace detail {

QxtResult<Parsed> parse_constant_table_rows(Reader& reader, std::size_t header, std::size_t depth,
                                            std::size_t nesting,
                                            const std::vector<FieldDeclaration>& declarations,
                                            DeclaredCount count) {
    std::vector<std::optional<JsonValue>> constants(declarations.size());
    std::vector<std::string> per_row;
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        if (!declarations[k].has_constant) {
            per_row.push_back(declarations[k].name);
            continue;
        }
        auto value = check_const_value(declarations[k].constant_text);
        if (!value) return std::unexpected(std::move(value.error()));
        constants[k] = std::move(*value);
    }
    if (per_row.empty()) {
        return qxt_fail(
            "no_bare_column: every field is constant; a row must carry at least one per-record "
            "column");
    }
    auto rows = parse_table_rows(reader, header + 1, depth, nesting, per_row, count, nullptr);
    if (!rows) return rows;
    if (count && rows->value.size() != *count) {
        return qxt_fail("count_mismatch: declared " + std::to_string(*count) + ", got " +
                        std::to_string(rows->value.size()));
    }

    // The row readers give members in per-row field order; the constants are
    // woven back in at their declared places. A constant that shares its name
    // with a path group takes that member's place instead of repeating it.
    struct Entry {
        std::optional<std::size_t> constant;
        std::string member;
    };
    std::vector<Entry> plan;
    std::unordered_set<std::string> members;
    for (const auto& declaration : declarations) {
        if (!declaration.has_constant) members.insert(member_name(declaration.name));
    }
    std::unordered_set<std::string> collisions;
    std::unordered_set<std::string> planned;
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        if (constants[k]) {
            plan.push_back(Entry{k, declarations[k].name});
            if (members.contains(declarations[k].name)) collisions.insert(declarations[k].name);
            continue;
        }
        std::string member = member_name(declarations[k].name);
        if (planned.insert(member).second) plan.push_back(Entry{std::nullopt, std::move(member)});
    }

    const auto put = [&](JsonValue& object, const std::string& key, JsonValue value) {
        if (collisions.contains(key)) {
            object[key] = std::move(value);
        } else {
            append_member(object, key, std::move(value));
        }
    };
    for (auto& row : rows->value) {
        const std::uint64_t before = reader.budget.active() ? shallow_size(row) : 0;
        JsonValue rebuilt = JsonValue::object();
        auto& source =
            static_cast<JsonValue::object_t::Container&>(row.get_ref<JsonValue::object_t&>());
        std::size_t next = 0;
        for (const Entry& entry : plan) {
            if (entry.constant) {
                put(rebuilt, entry.member, *constants[*entry.constant]);
            } else if (next < source.size() && source[next].first == entry.member) {
                put(rebuilt, entry.member, std::move(source[next].second));
                ++next;
            }
        }
        for (; next < source.size(); ++next) {
            put(rebuilt, source[next].first, std::move(source[next].second));
        }
        if (reader.budget.active()) {
            if (auto ok = reader.budget.charge_change(before, shallow_size(rebuilt)); !ok) {
                return std::unexpected(ok.error());
            }
        }
        row = std::move(rebuilt);
    }
    return Parsed{std::move(rows->value), rows->consumed + 1};
}

QxtResult<Parsed> parse_grouped_section(Reader& reader, std::size_t header, std::size_t depth,
                                        std::size_t nesting,
                                        const std::vector<FieldDeclaration>& declarations,
                                        std::string_view group_clause, DeclaredCount count) {
    if (group_clause.size() < 6 || !group_clause.starts_with("group=")) {
        return qxt_fail(group_error("malformed group clause"));
    }
    auto group_column = parse_quoted_key(trim_unicode_whitespace(group_clause.substr(6)));
    if (!group_column) return qxt_fail(group_error(group_column.error().message));

    std::optional<std::size_t> key_column;
    std::size_t key_columns = 0;
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        if (declarations[k].is_key) {
            ++key_columns;
            key_column = k;
        }
    }
    if (key_columns != 1) {
        return qxt_fail(group_error("a grouped section requires exactly one @ key column"));
    }
    std::optional<std::size_t> group_field;
    for (std::size_t k = 0; k < declarations.size() && !group_field; ++k) {
        if (declarations[k].name == *group_column) group_field = k;
    }
    const std::string quoted_group = quote_literal(*group_column);
    if (!group_field) {
        return qxt_fail(group_error("group column " + quoted_group + " is not a declared field"));
    }
    if (declarations[*group_field].is_key) {
        return qxt_fail(group_error("group column " + quoted_group + " is the key column"));
    }
    if (declarations[*group_field].has_constant) {
        return qxt_fail(group_error("group column " + quoted_group + " is a constant column"));
    }

    std::vector<std::optional<JsonValue>> constants(declarations.size());
    std::vector<std::size_t> per_record;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        names.push_back(declarations[k].name);
        if (declarations[k].has_constant) {
            auto value = check_const_value(declarations[k].constant_text);
            if (!value) return std::unexpected(std::move(value.error()));
            constants[k] = std::move(*value);
        } else if (k != *group_field) {
            per_record.push_back(k);
        }
    }
    const RowLayout layout(names);

    if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
    if (auto ok = reader.budget.charge(2); !ok) return std::unexpected(ok.error());
    JsonValue records = JsonValue::array();
    std::unordered_set<std::string> groups_seen;
    std::unordered_set<std::string> keys_seen;
    const Lines& lines = reader.lines;
    const auto ends_section = [](const std::optional<std::string_view>& rest) {
        return !rest || rest->starts_with("## ") || rest->starts_with("##!");
    };
    std::size_t i = header + 1;
    while (i < lines.size()) {
        const auto rest = strip_indent(lines[i], depth);
        if (ends_section(rest)) break;
        auto subheader = parse_group_subheader(*rest);
        if (!subheader) return std::unexpected(std::move(subheader.error()));
        if (subheader->column != *group_column) {
            return qxt_fail(group_error("subheader column " + quote_literal(subheader->column) +
                                        " does not match group column " + quoted_group));
        }
        const std::string group_text = canonical_text(subheader->value);
        if (!groups_seen.insert(group_text).second) {
            return qxt_fail("duplicate_group: " + group_text);
        }
        ++i;
        for (std::uint64_t k = 0; k < subheader->count; ++k, ++i) {
            const auto record_line = i < lines.size() ? strip_indent(lines[i], depth)
                                                      : std::optional<std::string_view>();
            if (ends_section(record_line)) {
                return qxt_fail("count_mismatch: group " + quote_literal(group_text) +
                                " declared " + std::to_string(subheader->count) +
                                " rows, found fewer");
            }
            const auto cells = split_cells(*record_line, '|');
            if (cells.size() != per_record.size()) {
                return qxt_fail("row_width_mismatch: expected " +
                                std::to_string(per_record.size()) + " fields, got " +
                                std::to_string(cells.size()));
            }
            RowLayout::Values values = layout.new_values();
            values.fields[*group_field] = subheader->value;
            for (std::size_t c = 0; c < declarations.size(); ++c) {
                if (constants[c]) values.fields[c] = *constants[c];
            }
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c] == "^" || is_attachment_schema(cells[c])) {
                    return qxt_fail(group_error("grouped records must not carry attachments"));
                }
                auto cell = parse_cell(cells[c], true);
                if (!cell) return std::unexpected(std::move(cell.error()));
                if (std::holds_alternative<AbsentMarker>(*cell)) continue;
                auto value = cell_to_value(std::move(*cell));
                if (!value) return std::unexpected(std::move(value.error()));
                values.fields[per_record[c]] = std::move(*value);
            }
            const auto& key = values.fields[*key_column];
            if (!key) {
                return qxt_fail(group_error("record missing key column " +
                                            quote_literal(declarations[*key_column].name)));
            }
            std::string key_text = canonical_text(*key);
            if (!keys_seen.insert(key_text).second) return qxt_fail("duplicate_key: " + key_text);
            auto record = layout.assemble(reader, std::move(values), nesting + 1);
            if (!record) return std::unexpected(std::move(record.error()));
            if (!records.empty()) {
                if (auto ok = reader.budget.charge(1); !ok) return std::unexpected(ok.error());
            }
            records.push_back(std::move(*record));
        }
    }
    if (count && records.size() != *count) {
        return qxt_fail("count_mismatch: declared " + std::to_string(*count) + ", got " +
                        std::to_string(records.size()));
    }
    // The line that ended the section belongs to the caller.
    return Parsed{std::move(records), i - header};
}

}  // namespace detail
}  // namespace kelu::qxt
