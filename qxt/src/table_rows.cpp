// Table rows: the cells of each row, marked rows ("@n ") and their
// attachment blocks, and the rows assembled through the table's layout.
#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "attachments.hpp"
#include "cell_lexer.hpp"
#include "kelu/result.hpp"
#include "number_text.hpp"
#include "reader.hpp"
#include "row_layout.hpp"
#include "scalar.hpp"

namespace kelu::qxt::detail {

const std::vector<std::string>* RecordedColumns::find(const std::string& name) const {
    for (const RecordedColumns* table = this; table != nullptr; table = table->enclosing) {
        const auto found = table->columns.find(name);
        if (found != table->columns.end()) return &found->second;
    }
    return nullptr;
}

namespace {

// What a table keeps from row to row. The layout and per-field state cost
// time in the width of the table, so they are made only once there is a row
// to read.
struct TableState {
    const std::vector<std::string>& fields;
    RecordedColumns recorded;
    std::optional<RowLayout> layout;
    // Inline schemas ("^{...}") persist from the row that declared them.
    std::vector<std::optional<std::vector<std::string>>> schemas;
    std::vector<Expect> expect;

    const RowLayout& layout_for_row() {
        if (!layout) {
            layout.emplace(fields);
            schemas.resize(fields.size());
            expect.resize(fields.size());
        }
        return *layout;
    }
};

// A row's cells, without the "@n " that marks a row with attachments.
struct RowText {
    std::string_view cells;
    bool marked = false;
};

RowText split_row_mark(std::string_view rest) {
    if (rest.starts_with('@')) {
        std::size_t k = 1;
        while (k < rest.size() && is_ascii_digit(rest[k])) ++k;
        if (k > 1 && k < rest.size() && rest[k] == ' ') return RowText{rest.substr(k + 1), true};
    }
    return RowText{rest, false};
}

// The row's cells into its values; "^" and "^{...}" cells leave what they
// expect of the attachments.
QxtStatus read_row_cells(TableState& table, const std::vector<std::string_view>& cells,
                         RowLayout::Values& values) {
    const RowLayout& layout = *table.layout;
    std::fill(table.expect.begin(), table.expect.end(), Expect::None);
    for (std::size_t f = 0; f < cells.size(); ++f) {
        const std::string_view cell = cells[f];
        if (!layout.is_path(f) && is_attachment_schema(cell)) {
            KELU_TRY_ASSIGN(table.schemas[f], parse_field_list(cell.substr(1)));
            table.expect[f] = Expect::Inline;
            continue;
        }
        // Read in place: with the cell moved out of its result first, g++ 12
        // warns of a text that may be used uninitialized.
        auto parsed = parse_cell(cell, true);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        if (std::holds_alternative<AbsentMarker>(*parsed)) continue;
        if (!layout.is_path(f) && std::holds_alternative<AttachmentMarker>(*parsed)) {
            table.expect[f] = table.schemas[f] ? Expect::Inline : Expect::Ordinary;
            continue;
        }
        KELU_TRY_ASSIGN(values.fields[f], cell_to_value(std::move(*parsed)));
    }
    return {};
}

// What a table inside a replaced value keeps of a row: a keyed map's key
// member alone (its duplicate check reads it), else nothing; the row's held
// bytes are taken back but for that member.
QxtStatus drop_row(Reader& reader, SizeBudget::HeldMark mark, const std::string* key_column,
                   JsonValue& row) {
    JsonValue kept = key_column ? JsonValue::object() : JsonValue();
    if (key_column) {
        if (const auto key = row.find(*key_column); key != row.end()) {
            append_member(kept, *key_column, std::move(*key));
        }
    }
    row = std::move(kept);
    reader.budget.release(mark);
    return reader.budget.charge(charged_size(row));
}

// One row from its line (and its attachments when marked), appended to
// rows; returns the lines taken.
QxtResult<std::size_t> read_row(Reader& reader, TableState& table, std::size_t line,
                                std::size_t depth, std::size_t nesting, std::string_view rest,
                                const RowFate& fate, JsonValue& rows) {
    const RowText row_text = split_row_mark(rest);
    const auto cells = split_cells(row_text.cells, '|');
    if (cells.size() != table.fields.size()) {
        return qxt_fail("row_width_mismatch: expected " + std::to_string(table.fields.size()) +
                        " fields, got " + std::to_string(cells.size()));
    }
    const auto held = reader.budget.held_mark();
    const RowLayout& layout = table.layout_for_row();
    RowLayout::Values values = layout.new_values();
    KELU_TRY(read_row_cells(table, cells, values));
    std::size_t taken = 1;
    if (row_text.marked) {
        RowAttachments attachments{table.fields,   layout,       table.expect, table.schemas,
                                   table.recorded, rows.empty(), fate.keyed,   values};
        KELU_TRY_ASSIGN(const std::size_t block,
                        read_attachments(reader, line + 1, depth, nesting, attachments));
        taken += block;
    }
    KELU_TRY_ASSIGN(auto row, layout.assemble(reader, std::move(values), nesting + 1, fate));
    if (reader.dropping_rows) {
        KELU_TRY(drop_row(reader, held, fate.keyed ? &table.fields.front() : nullptr, row));
    }
    if (!rows.empty()) KELU_TRY(reader.budget.charge(1));
    rows.push_back(std::move(row));
    return taken;
}

}  // namespace

QxtResult<Parsed> parse_table_rows(Reader& reader, std::size_t first_row, std::size_t depth,
                                   std::size_t nesting, const std::vector<std::string>& fields,
                                   DeclaredCount count, const RecordedColumns* enclosing,
                                   const RowFate& fate) {
    KELU_TRY(check_nesting(nesting));
    KELU_TRY(reader.budget.charge(2));
    TableState table{fields, RecordedColumns{{}, enclosing}, std::nullopt, {}, {}};
    JsonValue rows = JsonValue::array();
    const Lines& lines = reader.lines;
    if (count) {
        const std::size_t left = lines.size() > first_row ? lines.size() - first_row : 0;
        rows.get_ref<JsonValue::array_t&>().reserve(std::min<std::uint64_t>(*count, left));
    }
    std::size_t i = first_row;
    while (i < lines.size()) {
        // A declared count ends the table before any further line is looked at.
        if (count && rows.size() >= *count) break;
        const auto stripped = strip_indent(lines[i], depth);
        if (!stripped) break;
        const std::string_view rest = *stripped;
        if (is_header_line(rest) || rest.starts_with(' ')) break;
        KELU_TRY_ASSIGN(const std::size_t taken,
                        read_row(reader, table, i, depth, nesting, rest, fate, rows));
        i += taken;
    }
    return Parsed{std::move(rows), i - first_row};
}

QxtResult<Parsed> parse_counted_table(Reader& reader, std::size_t header, std::size_t depth,
                                      std::size_t nesting, const std::vector<std::string>& fields,
                                      DeclaredCount count, const RecordedColumns* enclosing,
                                      const RowFate& fate) {
    KELU_TRY_ASSIGN(auto rows, parse_table_rows(reader, header + 1, depth, nesting, fields, count,
                                                enclosing, fate));
    KELU_TRY(check_count(count, rows.value.size()));
    return Parsed{std::move(rows.value), rows.consumed + 1};
}

}  // namespace kelu::qxt::detail
