// Grouped sections: records under "column=value [count]" subheaders, each
// group's value put in the group column, every record keyed by the one "@"
// column.
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "cell_lexer.hpp"
#include "constant_grouping.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "reader.hpp"
#include "row_layout.hpp"
#include "scalar.hpp"

namespace kelu::qxt::detail {
namespace {

// Groups and keys of a grouped section are told apart by their written form,
// so the number 1 and the text "1" differ.
std::string canonical_text(const JsonValue& value) {
    // A value that format_scalar cannot write gives an empty text here instead of an error.
    auto text = format_scalar(value);
    return text ? std::move(*text) : std::string();
}

// The declared fields' roles: the group column (from the clause), the key
// column, the constants, and the fields each record line carries.
struct GroupedFields {
    // plan_grouped_fields fills this once per section. Every index in it is a position in the
    // declarations, and constants and names have one entry per declaration.
    std::string group_column;
    std::string quoted_group;  // for messages
    std::size_t key_column = 0;
    std::size_t group_field = 0;
    std::vector<std::optional<JsonValue>> constants;  // by declaration
    std::vector<std::size_t> per_record;              // the declarations a record's cells fill
    std::vector<std::string> names;
};

// The column named by "group=".
QxtResult<std::string> parse_group_clause(std::string_view group_clause) {
    // The prefix is six characters long, so the name starts at index 6; whitespace around it is
    // trimmed before parse_quoted_key sees it.
    if (group_clause.size() < 6 || !group_clause.starts_with("group=")) {
        return qxt_fail(group_error("malformed group clause"));
    }
    auto column = parse_quoted_key(trim_unicode_whitespace(group_clause.substr(6)));
    if (!column) return qxt_fail(group_error(column.error().message));
    return column;
}

// The scan does not stop at the first key, because a second one must also be refused. The
// dereference at the end relies on the count being exactly one.
QxtResult<std::size_t> find_key_column(const std::vector<FieldDeclaration>& declarations) {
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
    return *key_column;
}

// The group column's declaration: declared, and neither the key nor a
// constant.
QxtResult<std::size_t> find_group_field(const std::vector<FieldDeclaration>& declarations,
                                        const GroupedFields& fields) {
    // The loop ends at the first declaration with the group column's name, so a later one with the
    // same name is not looked at.
    std::optional<std::size_t> group_field;
    for (std::size_t k = 0; k < declarations.size() && !group_field; ++k) {
        if (declarations[k].name == fields.group_column) group_field = k;
    }
    const std::string& quoted = fields.quoted_group;
    if (!group_field) {
        return qxt_fail(group_error("group column " + quoted + " is not a declared field"));
    }
    if (declarations[*group_field].is_key) {
        return qxt_fail(group_error("group column " + quoted + " is the key column"));
    }
    if (declarations[*group_field].has_constant) {
        return qxt_fail(group_error("group column " + quoted + " is a constant column"));
    }
    return *group_field;
}

QxtResult<GroupedFields> plan_grouped_fields(const std::vector<FieldDeclaration>& declarations,
                                             std::string_view group_clause) {
    // The order matters: find_group_field reads group_column and puts quoted_group into its
    // messages, so both must be set before it runs.
    GroupedFields fields;
    KELU_TRY_ASSIGN(fields.group_column, parse_group_clause(group_clause));
    KELU_TRY_ASSIGN(fields.key_column, find_key_column(declarations));
    fields.quoted_group = quote_literal(fields.group_column);
    KELU_TRY_ASSIGN(fields.group_field, find_group_field(declarations, fields));
    fields.constants.resize(declarations.size());
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        fields.names.push_back(declarations[k].name);
        // Each declaration gets its value from one source: a constant, the subheader, or a record
        // cell. With id, region, a constant kind and qty, grouped by region, per_record becomes
        // {0, 3} and each record line needs two cells. The group column cannot fall into the
        // constant branch, since find_group_field has refused that.
        if (declarations[k].has_constant) {
            KELU_TRY_ASSIGN(fields.constants[k], check_const_value(declarations[k].constant_text));
        } else if (k != fields.group_field) {
            fields.per_record.push_back(k);
        }
    }
    return fields;
}

// No value means the input ran out or strip_indent gave nothing for the line. A line starting with
// "##" and some other character does not end the section, so the main loop hands it to read_group.
bool ends_section(const std::optional<std::string_view>& rest) {
    return !rest || rest->starts_with("## ") || rest->starts_with("##!");
}

// The records read so far, and the groups and keys they used.
struct GroupedRecords {
    // The references point at the caller's reader and at locals of parse_grouped_section, so this
    // must not outlive that call. Both sets last for the whole section, which makes a key unique
    // across all groups and not just within its own.
    Reader& reader;
    const std::vector<FieldDeclaration>& declarations;
    const GroupedFields& fields;
    const RowLayout& layout;
    std::size_t nesting;
    JsonValue records = JsonValue::array();
    std::unordered_set<std::string> groups_seen = {};
    std::unordered_set<std::string> keys_seen = {};
};

// A record's values: the group's value, the constants, and its cells.
QxtResult<RowLayout::Values> read_record_values(const GroupedRecords& grouped,
                                                const GroupSubheader& subheader,
                                                std::string_view record_line) {
    const GroupedFields& fields = grouped.fields;
    const auto cells = split_cells(record_line, '|');
    // This check comes first because the cell loop below uses the cell's index to look into
    // per_record.
    if (cells.size() != fields.per_record.size()) {
        return qxt_fail("row_width_mismatch: expected " + std::to_string(fields.per_record.size()) +
                        " fields, got " + std::to_string(cells.size()));
    }
    RowLayout::Values values = grouped.layout.new_values();
    // Both the group's value and the constants are copied, because every record of the group needs
    // its own.
    values.fields[fields.group_field] = subheader.value;
    for (std::size_t c = 0; c < fields.constants.size(); ++c) {
        if (fields.constants[c]) values.fields[c] = *fields.constants[c];
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // The raw cell text is tested before parse_cell, so an attachment mark is refused and
        // never read as a value.
        if (cells[c] == "^" || is_attachment_schema(cells[c])) {
            return qxt_fail(group_error("grouped records must not carry attachments"));
        }
        KELU_TRY_ASSIGN(auto cell, parse_cell(cells[c], true));
        // An absent cell leaves its slot unset. For the key column, read_record then reports the
        // missing key.
        if (std::holds_alternative<AbsentMarker>(cell)) continue;
        // per_record turns a cell's position into a declaration index: with {0, 3}, the second
        // cell fills slot 3.
        KELU_TRY_ASSIGN(values.fields[fields.per_record[c]], cell_to_value(std::move(cell)));
    }
    return values;
}

QxtStatus read_record(GroupedRecords& grouped, const GroupSubheader& subheader,
                      std::string_view record_line) {
    KELU_TRY_ASSIGN(auto values, read_record_values(grouped, subheader, record_line));
    const std::size_t key_column = grouped.fields.key_column;
    // This refers into values, which is moved into assemble below, so the key must not be used
    // after that; key_text is a separate copy.
    const auto& key = values.fields[key_column];
    if (!key) {
        return qxt_fail(group_error("record missing key column " +
                                    quote_literal(grouped.declarations[key_column].name)));
    }
    std::string key_text = canonical_text(*key);
    // A duplicate is refused before the record is assembled. The message carries the key's written
    // form.
    if (!grouped.keys_seen.insert(key_text).second) return qxt_fail("duplicate_key: " + key_text);
    SizeBudget& budget = grouped.reader.budget;
    // The mark must be taken before assemble so that the release below covers what assembling the
    // record held.
    const auto held = budget.held_mark();
    KELU_TRY_ASSIGN(auto record, grouped.layout.assemble(grouped.reader, std::move(values),
                                                         grouped.nesting + 1, RowFate()));
    if (grouped.reader.dropping_rows) {
        // Inside a replaced value the record is let go at once.
        budget.release(held);
        // A null stays in the record's place, so the array's size still counts every record when
        // check_count compares it.
        record = JsonValue();
    }
    // Each record after the first costs one more unit. With the 2 charged at the start, three
    // records add 4, as many as the brackets and commas of a JSON array.
    if (!grouped.records.empty()) KELU_TRY(budget.charge(1));
    grouped.records.push_back(std::move(record));
    return {};
}

// A subheader at line and its records; returns the lines taken.
QxtResult<std::size_t> read_group(GroupedRecords& grouped, std::size_t line, std::size_t depth,
                                  std::string_view subheader_text) {
    KELU_TRY_ASSIGN(const auto subheader, parse_group_subheader(subheader_text));
    if (subheader.column != grouped.fields.group_column) {
        return qxt_fail(group_error("subheader column " + quote_literal(subheader.column) +
                                    " does not match group column " + grouped.fields.quoted_group));
    }
    // A value may have only one subheader in the section, even when other groups stand between the
    // two.
    const std::string group_text = canonical_text(subheader.value);
    if (!grouped.groups_seen.insert(group_text).second) {
        return qxt_fail("duplicate_group: " + group_text);
    }
    const Lines& lines = grouped.reader.lines;
    std::size_t i = line + 1;
    for (std::uint64_t k = 0; k < subheader.count; ++k, ++i) {
        const auto record_line =
            i < lines.size() ? strip_indent(lines[i], depth) : std::optional<std::string_view>();
        // This also covers the end of the input, so record_line has a value when it is
        // dereferenced below.
        if (ends_section(record_line)) {
            return qxt_fail("count_mismatch: group " + quote_literal(group_text) + " declared " +
                            std::to_string(subheader.count) + " rows, found fewer");
        }
        KELU_TRY(read_record(grouped, subheader, *record_line));
    }
    return i - line;
}

}  // namespace

// Plans the columns from the clause, then reads group after group into one flat array. The first
// error ends the parse and is returned.
QxtResult<Parsed> parse_grouped_section(Reader& reader, std::size_t header, std::size_t depth,
                                        std::size_t nesting,
                                        const std::vector<FieldDeclaration>& declarations,
                                        std::string_view group_clause, DeclaredCount count) {
    KELU_TRY_ASSIGN(const auto fields, plan_grouped_fields(declarations, group_clause));
    const RowLayout layout(fields.names);
    KELU_TRY(check_nesting(nesting));
    KELU_TRY(reader.budget.charge(2));
    GroupedRecords grouped{reader, declarations, fields, layout, nesting};
    const Lines& lines = reader.lines;
    std::size_t i = header + 1;
    // read_group takes at least the subheader line, so each pass moves forward. A section with no
    // groups leaves the loop at once with an empty array.
    while (i < lines.size()) {
        const auto rest = strip_indent(lines[i], depth);
        if (ends_section(rest)) break;
        KELU_TRY_ASSIGN(const std::size_t taken, read_group(grouped, i, depth, *rest));
        i += taken;
    }
    KELU_TRY(check_count(count, grouped.records.size()));
    // The line that ended the section belongs to the caller.
    return Parsed{std::move(grouped.records), i - header};
}

}  // namespace kelu::qxt::detail
