// Attachment lines: ".name" and a value form ("=" scalar, "{}" object, "["
// array), a line of cells in an inline schema, and the short form of an
// array column whose columns the first row recorded.
#include "attachments.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "cell_lexer.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "scalar.hpp"

namespace kelu::qxt::detail {
namespace {

// Reads a value that will be replaced once read, with read(): under a
// budget its charges are held and taken back, its tables drop their rows,
// and null stands in for the value. Without a budget it is read as any
// other.
template <class Read>
QxtResult<Parsed> read_replaced(Reader& reader, Read read) {
    if (!reader.budget.active()) return read();
    const auto mark = reader.budget.hold();
    const bool dropping = std::exchange(reader.dropping_rows, true);
    auto parsed = read();
    reader.dropping_rows = dropping;
    reader.budget.release(mark);
    if (!parsed) return parsed;
    return Parsed{JsonValue(), parsed->consumed};
}

// Reads with read() a value whose whole text matters though it lies inside
// a replaced value (a keyed map's key): its tables keep their rows.
template <class Read>
QxtResult<Parsed> read_keeping_rows(Reader& reader, Read read) {
    const bool dropping = std::exchange(reader.dropping_rows, false);
    auto parsed = read();
    reader.dropping_rows = dropping;
    return parsed;
}

// The state of one row's attachment block.
struct AttachmentBlock {
    Reader& reader;
    RowAttachments& row;
    std::size_t value_depth;
    std::size_t value_nesting;
    std::vector<bool> attached;
    std::unordered_set<std::string> seen = {};
    std::size_t first_waiting = 0;

    void set_member(std::string name, std::optional<std::size_t> field, JsonValue value) {
        if (field) {
            row.values.fields[*field] = std::move(value);
            attached[*field] = true;
        } else {
            row.values.extras.emplace_back(std::move(name), std::move(value));
        }
    }

    // Reads the value of the attachment of name (of field, if it has one)
    // with read(). A value that the row's path group replaces is read as
    // replaced; inside a replaced value, a keyed map's key keeps its rows.
    template <class Read>
    QxtResult<Parsed> read_value(const std::string& name, std::optional<std::size_t> field,
                                 Read read) {
        if (field && row.layout.replaced_by_group(*field, row.values)) {
            return read_replaced(reader, read);
        }
        if (reader.dropping_rows && row.keyed && name == row.fields.front()) {
            return read_keeping_rows(reader, read);
        }
        return read();
    }

    // The first inline-schema field still waiting for its line, if any.
    // Fields stop waiting once attached, so it only moves forward.
    std::optional<std::size_t> next_waiting() {
        while (first_waiting < row.fields.size() &&
               (row.expect[first_waiting] != Expect::Inline || attached[first_waiting])) {
            ++first_waiting;
        }
        if (first_waiting == row.fields.size()) return std::nullopt;
        return first_waiting;
    }
};

// The object of an inline schema from its one line of cells.
QxtResult<Parsed> read_inline_cells(Reader& reader, const std::string& name,
                                    const std::vector<std::string>& schema, std::string_view text,
                                    std::size_t nesting) {
    const auto cells = split_cells(text, '|');
    if (cells.size() != schema.size()) {
        return qxt_fail("inline_width_mismatch: " + name + " expected " +
                        std::to_string(schema.size()) + ", got " + std::to_string(cells.size()));
    }
    KELU_TRY(check_nesting(nesting));
    JsonValue object = JsonValue::object();
    for (std::size_t k = 0; k < cells.size(); ++k) {
        KELU_TRY_ASSIGN(auto cell, parse_cell(cells[k], true));
        if (std::holds_alternative<AbsentMarker>(cell)) continue;
        KELU_TRY_ASSIGN(auto value, cell_to_value(std::move(cell)));
        append_member(object, schema[k], std::move(value));
    }
    KELU_TRY(reader.budget.charge_shallow(object));
    return Parsed{std::move(object), 1};
}

// The field list of a first row's table-form attachment, recorded so that
// later rows may give the short form.
void record_columns(RowAttachments& row, const std::string& name, std::string_view after) {
    if (!row.first_row || !after.starts_with('{')) return;
    if (const auto brace = find_unquoted_close_brace(after)) {
        if (auto names = parse_field_list(after.substr(0, *brace + 1))) {
            row.recorded.columns[name] = std::move(*names);
        }
    }
}

// An attachment form beginning "[": a section, or the short form of an
// array column recorded by an earlier row.
QxtResult<Parsed> read_array_attachment(Reader& reader, std::size_t line, std::size_t depth,
                                        std::size_t nesting, const std::string& name,
                                        std::string_view form, RowAttachments& row) {
    const std::size_t close = form.find(']');
    if (close == std::string_view::npos) return qxt_fail("invalid_count: missing ]");
    const std::string_view after = form.substr(close + 1);
    if (after.starts_with('{') || after.starts_with(": ") || after == ":") {
        KELU_TRY_ASSIGN(auto parsed, parse_section(reader, line, depth, nesting, form));
        record_columns(row, name, after);
        return parsed;
    }
    const std::vector<std::string>* columns = row.recorded.find(name);
    if (!columns) return parse_section(reader, line, depth, nesting, form);
    KELU_TRY_ASSIGN(const DeclaredCount count, parse_declared_count(form.substr(1, close - 1)));
    if (count == 0u) {
        KELU_TRY(check_nesting(nesting));
        return empty_array(reader);
    }
    const Lines& lines = reader.lines;
    if (line + 1 < lines.size()) {
        const std::string_view next = trim_unicode_whitespace(lines[line + 1]);
        if (!next.empty() && next.front() == '@') {
            return parse_section(reader, line, depth, nesting, form);
        }
    }
    return parse_counted_table(reader, line, depth, nesting, *columns, count, &row.recorded);
}

// A line without "." fills the first field waiting for its inline schema's
// cells; false when none waits, which ends the block.
QxtResult<bool> read_waiting_inline(AttachmentBlock& block, std::string_view rest) {
    const std::optional<std::size_t> waiting = block.next_waiting();
    if (!waiting) return false;
    const std::string& name = block.row.fields[*waiting];
    KELU_TRY_ASSIGN(auto object, block.read_value(name, waiting, [&] {
        return read_inline_cells(block.reader, name, *block.row.schemas[*waiting], rest,
                                 block.value_nesting);
    }));
    block.seen.insert(name);
    block.set_member(name, waiting, std::move(object.value));
    return true;
}

// The name after "." (bare up to a space, or quoted) and the value form.
struct NamedAttachment {
    std::string name;
    std::string_view form;
};

NamedAttachment split_named_attachment(std::string_view text) {
    NamedAttachment attachment;
    std::string_view remainder = text;
    if (text.starts_with('"')) {
        const std::size_t close = find_closing_quote(text, 0);
        if (close != std::string_view::npos) {
            if (auto unquoted = unquote_string(text.substr(0, close + 1))) {
                attachment.name = std::move(*unquoted);
                remainder = text.substr(close + 1);
            }
        }
    } else {
        const std::size_t space = text.find(' ');
        attachment.name = std::string(text.substr(0, space));
        remainder = space == std::string_view::npos ? std::string_view() : text.substr(space);
    }
    attachment.form = trim_unicode_whitespace(remainder);
    return attachment;
}

// The value of a named attachment: "{}" and an object body, "=" and a cell
// ("~" reads as null), or "[" and an array.
QxtResult<Parsed> read_attachment_value(AttachmentBlock& block, std::size_t line,
                                        const std::string& name, std::string_view form) {
    if (form.starts_with("{}")) {
        Parsed value{JsonValue::object(), 1};
        KELU_TRY_ASSIGN(const std::size_t body,
                        parse_object_body(block.reader, line + 1, block.value_depth,
                                          block.value_nesting, value.value));
        value.consumed += body;
        return value;
    }
    if (form.empty()) return qxt_fail("invalid attachment form: ");
    if (form.front() == '=') {
        KELU_TRY_ASSIGN(auto cell, parse_cell(form.substr(1), true));
        if (std::holds_alternative<AbsentMarker>(cell)) return Parsed{JsonValue(nullptr), 1};
        KELU_TRY_ASSIGN(auto scalar, cell_to_value(std::move(cell)));
        return Parsed{std::move(scalar), 1};
    }
    if (form.front() == '[') {
        return read_array_attachment(block.reader, line, block.value_depth, block.value_nesting,
                                     name, form, block.row);
    }
    return qxt_fail("invalid attachment form: " + std::string(form));
}

// A line ".name form"; returns the lines taken.
QxtResult<std::size_t> read_named_attachment(AttachmentBlock& block, std::size_t line,
                                             std::string_view text) {
    auto [name, form] = split_named_attachment(text);
    const RowAttachments& row = block.row;
    const auto field = row.layout.plain_field(name);
    const bool expected = field && row.expect[*field] != Expect::None;
    if (!expected && name.find('>') == std::string::npos) {
        return qxt_fail("orphan_attachment: " + name);
    }
    if (!block.seen.insert(name).second) return qxt_fail("duplicate_attachment: " + name);
    const bool inline_cells =
        field && row.schemas[*field] && !form.starts_with("{}") && !form.starts_with('[');
    if (!inline_cells && name.empty() && !text.starts_with("\"\"")) {
        return qxt_fail("invalid attachment");
    }
    KELU_TRY_ASSIGN(auto value, block.read_value(name, field, [&]() -> QxtResult<Parsed> {
        if (!inline_cells) return read_attachment_value(block, line, name, form);
        return read_inline_cells(block.reader, name, *row.schemas[*field], form,
                                 block.value_nesting);
    }));
    block.set_member(std::move(name), field, std::move(value.value));
    return value.consumed;
}

QxtStatus check_all_attached(const AttachmentBlock& block) {
    const RowAttachments& row = block.row;
    for (std::size_t f = 0; f < row.fields.size(); ++f) {
        if (row.expect[f] != Expect::None && !block.attached[f]) {
            return qxt_fail("missing_attachment: " + row.fields[f]);
        }
    }
    return {};
}

}  // namespace

QxtResult<std::size_t> read_attachments(Reader& reader, std::size_t start, std::size_t depth,
                                        std::size_t nesting, RowAttachments& row) {
    // A value's lines sit two levels below the row's; it nests two deeper
    // than the table's array: the row, then the value.
    AttachmentBlock block{reader, row, depth + 2, nesting + 2,
                          std::vector<bool>(row.fields.size(), false)};
    const Lines& lines = reader.lines;
    std::size_t j = start;
    while (j < lines.size()) {
        const auto stripped = strip_indent(lines[j], depth);
        if (!stripped) break;
        std::string_view rest = *stripped;
        if (rest.starts_with("  ")) rest.remove_prefix(2);
        if (!rest.starts_with('.')) {
            KELU_TRY_ASSIGN(const bool filled, read_waiting_inline(block, rest));
            if (!filled) break;
            ++j;
            continue;
        }
        KELU_TRY_ASSIGN(const std::size_t taken, read_named_attachment(block, j, rest.substr(1)));
        j += taken;
    }
    KELU_TRY(check_all_attached(block));
    return j - start;
}

}  // namespace kelu::qxt::detail
