// The QXT table writer: arrays of objects as tables, objects of objects as
// keyed maps, each row's cells, and the attachment lines of cells that hold
// objects or arrays, in their inline schemas where the plan has them.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "constant_grouping.hpp"
#include "scalar.hpp"
#include "table_plan.hpp"
#include "writer.hpp"

namespace kelu::qxt::detail {
namespace {

// Leaves of a planned column's object, in path-column order.
void append_leaves(Writer& w, const JsonValue& object, bool& first) {
    // The first flag is shared by all levels of the recursion, so "|" goes between leaves of
    // different objects too: {"a":1,"b":{"c":2,"d":3}} gives 1|2|3. Members go out in the object's
    // own order and nothing marks a missing one, so the row has the right width just when the
    // object has the shape of its planned columns.
    for (const auto& member : object) {
        if (member.is_object()) {
            append_leaves(w, member, first);
            continue;
        }
        if (!first) w.out += '|';
        first = false;
        w.scalar(member, '|');
    }
}

// Fills the whole width of a path group that has no leaves to write: with n = 3 at the start of a
// row, "~" becomes "~|~|~". It uses the same first flag as append_leaves, so the two can follow
// each other in one row.
void append_repeated_cell(Writer& w, std::string_view cell, std::size_t n, bool& first) {
    for (std::size_t k = 0; k < n; ++k) {
        if (!first) w.out += '|';
        first = false;
        w.out += cell;
    }
}

// One element's cells for a table's columns: absent "~", else the scalar.
void append_row_cells(Writer& w, const JsonValue& element, const Names& columns,
                      const NameIndex& index, std::vector<const JsonValue*>& slots) {
    // The buffer is reused from element to element, so it is cleared first; otherwise a column
    // this element lacks would show the value of the one before.
    slots.assign(columns.size(), nullptr);
    for (auto it = element.begin(); it != element.end(); ++it) {
        // The index turns member order into column order: {"b":2,"a":1} under the columns a, b is
        // written 1|2.
        if (const auto found = index.find(it.key())) slots[*found] = &it.value();
    }
    for (std::size_t c = 0; c < slots.size(); ++c) {
        if (c > 0) w.out += '|';
        // A null pointer means the element has no such member. A member that holds JSON null has a
        // slot and is written by scalar.
        if (slots[c]) {
            w.scalar(*slots[c], '|');
        } else {
            w.out += '~';
        }
    }
}

// A value to be written below its row. The column is an index into the table's columns, not into
// the header's fields, and the value is borrowed from the data being encoded.
struct Attachment {
    std::size_t column;
    const JsonValue* value;
};

// Picks the form of one attachment: a bare line of values for an object with an inline schema,
// ".name =" for a scalar, ".name [n]" and bare rows for an array with a schema after row 0, and
// otherwise a full object or array under ".name ".
void write_attachment(Writer& w, const TablePlan& plan, const Names& columns,
                      const Attachment& attachment, std::size_t row, std::size_t depth,
                      std::vector<const JsonValue*>& slots) {
    const JsonValue& value = *attachment.value;
    const ColumnSchemas& schemas = plan.schemas[attachment.column];
    const bool literal = plan.literal[attachment.column];
    // The line holds neither the column's name nor the member names, so it depends on the plan
    // giving a schema to a column just when its objects have those names in that order.
    if (value.is_object() && schemas.object && !literal) {
        w.indent(depth);
        bool first = true;
        for (const auto& member : value) {
            if (!first) w.out += '|';
            first = false;
            w.scalar(member, '|');
        }
        w.line_end();
        return;
    }
    const std::string_view name = columns[attachment.column];
    // Scalars come here from literal columns, since write_cells notes only objects and arrays. On
    // row 0 an array with a schema goes on to write_array below, whose header can declare the
    // names that later rows leave out.
    if (is_scalar(value) || (value.is_array() && schemas.array && row != 0)) {
        w.indent(depth);
        w.out += '.';
        append_key(w.out, name);
        if (is_scalar(value)) {
            w.out += " =";
            w.scalar(value);
            w.line_end();
            return;
        }
        // Later rows of an array-schema column: the count, then bare rows.
        w.out += " [";
        w.count(value.size());
        w.out += ']';
        w.line_end();
        for (const auto& element : value) {
            // Rows sit two levels under the attachment's own line: at depth 1 the ".name" line has
            // 2 spaces before it and its rows have 6.
            w.indent(depth + 2);
            append_row_cells(w, element, *schemas.array, schemas.array_index, slots);
            w.line_end();
        }
        return;
    }
    std::string head(2 * depth, ' ');
    head += '.';
    append_key(head, name);
    head += ' ';
    if (value.is_object()) {
        // The line is copied from head before head is moved into the form; the other way round it
        // would lose the name.
        std::string line = head + "{}";
        write_object(w, value, {std::move(head), std::move(line), depth + 2, depth + 2});
        return;
    }
    // Both prefixes are the same here, so a list of scalars reads ".a [2]: 1,2", with the space
    // before the bracket that an object member's inline form lacks.
    write_array(w, value, {head, head, depth + 2, false});
}

// Writes the line that the rows depend on, such as "## t [2]{a,b=1}" for a table or "[2:]{" after
// the prefix for a keyed map. The prefix must bring its own indent and closing space.
void write_table_header(Writer& w, std::string_view prefix, std::size_t rows, bool keyed_map,
                        const TablePlan& plan) {
    w.out += prefix;
    w.out += '[';
    w.count(rows);
    w.out += keyed_map ? ":]{" : "]{";
    std::vector<ColumnDeclaration> declarations;
    declarations.reserve(plan.fields.size());
    for (const auto& field : plan.fields) declarations.push_back({field.text, field.constant});
    bool first = true;
    for (const auto& entry : format_field_declarations(declarations)) {
        if (!first) w.out += ',';
        first = false;
        w.out += entry;
    }
    w.out += '}';
    w.line_end();
}

// Writes the rows of a planned table, one after the other, reusing its
// buffers.
class RowWriter {
public:
    RowWriter(Writer& w, const TablePlan& plan, const Names& columns, std::size_t depth)
        : w_(w),
          plan_(plan),
          columns_(columns),
          depth_(depth),
          cursor_(columns.size(), 0),
          slots_(columns.size()),
          cell_writer_{{}, w.options, std::nullopt} {}

    // Writes one row and its attachments. Rows must be asked for in rising order from 0, once
    // each, because take_slots moves its cursors forward and does not go back.
    void write(std::size_t row) {
        take_slots(row);
        attachments_.clear();
        cell_writer_.out.clear();
        write_cells(row);
        // Literal columns have their values attached even when these are scalars. They come after
        // the attachments noted by write_cells, in column order.
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (plan_.literal[c] && slots_[c]) attachments_.push_back({c, slots_[c]});
        }
        // The cells have a writer of their own, so its error must be carried over or the encoding
        // would not learn of it. An error already held by the main writer is kept.
        if (cell_writer_.error && !w_.error) w_.error = cell_writer_.error;

        w_.indent(depth_);
        if (!attachments_.empty()) {
            w_.out += '@';
            w_.count(row);
            w_.out += ' ';
        }
        w_.out += cell_writer_.out;
        w_.line_end();
        for (const auto& attachment : attachments_) {
            write_attachment(w_, plan_, columns_, attachment, row, depth_, element_slots_);
        }
    }

private:
    // The row's value in each column, if it has one.
    void take_slots(std::size_t row) {
        // Each column's entries must be sorted by row, as one cursor walks them without a search.
        // With entries for rows 0 and 2, row 0 takes the first, row 1 finds a later row number and
        // gets null, and row 2 takes the second.
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const auto& entries = plan_.entries[c];
            slots_[c] = nullptr;
            if (cursor_[c] < entries.size() && entries[cursor_[c]].row == row) {
                slots_[c] = entries[cursor_[c]++].value;
            }
        }
    }

    // The row's cells into the cell writer, its attachments noted.
    void write_cells(std::size_t row) {
        bool first_cell = true;
        std::size_t f = 0;
        while (f < plan_.fields.size()) {
            const HeaderField& field = plan_.fields[f];
            const JsonValue* value = slots_[field.column];
            if (field.path) {
                // One planned object covers this many neighbouring fields, so the loop steps over
                // the whole group at once. Each branch must write that number of cells, because
                // the reader refuses a row whose width differs from its fields.
                const std::size_t paths = plan_.planned[field.column]->size();
                if (!value) {
                    append_repeated_cell(cell_writer_, "~", paths, first_cell);
                } else if (value->is_null()) {
                    append_repeated_cell(cell_writer_, "-", paths, first_cell);
                } else {
                    append_leaves(cell_writer_, *value, first_cell);
                }
                f += paths;
                continue;
            }
            ++f;
            // This comes before the skip for constants and before the cell is written, so
            // attachments keep the order of the fields.
            if (value && !is_scalar(*value)) attachments_.push_back({field.column, value});
            // A constant stands in the header and takes no cell: under {a,b=1} a row is just "x".
            if (field.constant) continue;
            if (!first_cell) cell_writer_.out += '|';
            first_cell = false;
            write_cell(row, field, value);
        }
    }

    // A plain field's cell: "~" when absent, the scalar, the inline schema
    // "^{...}" on the first row of an object column that has one, else "^".
    void write_cell(std::size_t row, const HeaderField& field, const JsonValue* value) {
        Writer& out = cell_writer_;
        if (!value) {
            out.out += '~';
        } else if (is_scalar(*value)) {
            // The names go out on row 0 alone. The reader keeps them for the field, so a later "^"
            // still means one bare line of values.
            out.scalar(*value, '|');
        } else if (row == 0 && value->is_object() && plan_.schemas[field.column].object) {
            out.out += "^{";
            bool first_name = true;
            for (const auto name : *plan_.schemas[field.column].object) {
                if (!first_name) out.out += ',';
                first_name = false;
                append_key(out.out, name);
            }
            out.out += '}';
        } else {
            out.out += '^';
        }
    }

    Writer& w_;
    const TablePlan& plan_;
    const Names& columns_;
    std::size_t depth_;
    // For each column, the position of its next unused entry in the plan.
    std::vector<std::size_t> cursor_;
    std::vector<const JsonValue*> slots_;
    std::vector<const JsonValue*> element_slots_;  // for array-schema rows in attachments
    std::vector<Attachment> attachments_;
    // A row's cells are made before its start is known: "@" and the row
    // number come first when the row has attachments.
    Writer cell_writer_;
};

}  // namespace

// The views returned point at member names inside elements, which must outlive them. One element
// that is not an object rules out a table for the whole array.
std::optional<std::vector<std::string_view>> infer_table_columns(const JsonValue& elements) {
    if (elements.empty()) return std::nullopt;
    NameIndex names;
    for (const auto& element : elements) {
        if (!element.is_object()) return std::nullopt;
        names.add_members(element);
    }
    Names columns = names.take();
    // A table needs one field in its header: members whose names all hold
    // ">" travel as attachments only, and a row of no cells cannot be read.
    bool has_field = false;
    for (const auto name : columns) has_field = has_field || !has_path_mark(name);
    if (!has_field) return std::nullopt;
    return columns;
}

// Finds out whether an object can be written as a table with one row for each member. A single
// member, or one that is not an object, leaves it to the plain form.
std::optional<KeyedMapPlan> detect_keyed_map(const JsonValue& object) {
    if (object.size() < 2) return std::nullopt;
    NameIndex names;
    for (const auto& member : object) {
        if (!member.is_object()) return std::nullopt;
        names.add_members(member);
    }
    bool has_field = false;
    for (const auto name : names.names()) has_field = has_field || !has_path_mark(name);
    if (!has_field) return std::nullopt;
    // The key column shares the header with the members' names, so it must differ from them: if
    // "key" and "_key" are both taken, it becomes "__key".
    std::string key_column = "key";
    while (names.find(key_column)) key_column.insert(0, 1, '_');
    return KeyedMapPlan{&object, names.take(), std::move(key_column)};
}

void write_keyed_map(Writer& w, std::string_view prefix, const KeyedMapPlan& plan,
                     std::size_t depth) {
    Names columns;
    columns.reserve(plan.fields.size() + 1);
    // The key column goes first because the reader takes the first field of a keyed map as its
    // key.
    columns.push_back(plan.key_column);
    columns.insert(columns.end(), plan.fields.begin(), plan.fields.end());
    // Rows hold pointers into this vector, so it is filled completely before the first address is
    // taken. Both loops walk the object in the same order, which pairs each key with its member.
    std::vector<JsonValue> keys;
    keys.reserve(plan.object->size());
    for (auto it = plan.object->begin(); it != plan.object->end(); ++it)
        keys.emplace_back(it.key());
    std::vector<TableRow> rows;
    rows.reserve(keys.size());
    std::size_t k = 0;
    for (const auto& member : *plan.object) rows.push_back({&member, &keys[k++]});
    write_table(w, prefix, rows, columns, depth, true, false);
}

void write_table(Writer& w, std::string_view prefix, const std::vector<TableRow>& rows,
                 const std::vector<std::string_view>& columns, std::size_t depth, bool keyed_map,
                 bool constants_allowed) {
    // The plan looks at all rows before anything is written, since the header that comes first
    // already states the fields and constants.
    const TablePlan plan = plan_table(w, rows, columns, keyed_map, constants_allowed);
    write_table_header(w, prefix, rows.size(), keyed_map, plan);
    RowWriter writer(w, plan, columns, depth);
    for (std::size_t r = 0; r < rows.size(); ++r) writer.write(r);
}

}  // namespace kelu::qxt::detail
