// The QXT table writer: arrays of objects as tables, objects of objects as
// keyed maps, the attachment lines of cells that hold objects or arrays,
// inline object and array schemas, constant columns and path columns.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "constant_grouping.hpp"
#include "scalar.hpp"
#include "writer.hpp"

namespace kelu::qxt::detail {
namespace {

using Names = std::vector<std::string_view>;

bool has_path_mark(std::string_view name) {
    return name.find('>') != std::string_view::npos;
}

// Names, each once, in the order added, with their places. Tables are
// mostly narrow, so a few names are searched in order; wider lists hash.
class NameIndex {
public:
    NameIndex() = default;
    explicit NameIndex(const Names& names) {
        for (const auto name : names) add(name);
    }
    // Adds the name unless present; true when it was new.
    bool add(std::string_view name) {
        if (find(name)) return false;
        if (!hashed_.empty() || names_.size() == linear_limit) {
            if (hashed_.empty()) {
                for (std::size_t k = 0; k < names_.size(); ++k) hashed_.emplace(names_[k], k);
            }
            hashed_.emplace(name, names_.size());
        }
        names_.push_back(name);
        return true;
    }
    std::optional<std::size_t> find(std::string_view name) const {
        if (!hashed_.empty()) {
            const auto found = hashed_.find(name);
            if (found == hashed_.end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t k = 0; k < names_.size(); ++k) {
            if (names_[k] == name) return k;
        }
        return std::nullopt;
    }
    // The member names of an object, added in member order.
    void add_members(const JsonValue& object) {
        for (auto it = object.begin(); it != object.end(); ++it) add(it.key());
    }
    const Names& names() const { return names_; }
    Names take() { return std::move(names_); }

private:
    static constexpr std::size_t linear_limit = 8;
    Names names_;
    std::unordered_map<std::string_view, std::size_t> hashed_;
};

// A member's value by its position: the objects a planned column holds all
// have the same member names in the same order.
const JsonValue& member_at(const JsonValue& object, std::size_t position) {
    return (object.get_ref<const JsonValue::object_t&>().begin() +
            static_cast<std::ptrdiff_t>(position))
        ->second;
}

bool all_members_null(const JsonValue& object) {
    for (const auto& member : object) {
        if (!member.is_null()) return false;
    }
    return true;
}

bool scalar_members_only(const JsonValue& object) {
    for (const auto& member : object) {
        if (!is_scalar(member)) return false;
    }
    return true;
}

bool same_member_names(const JsonValue& a, const JsonValue& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x.key() != y.key()) return false;
    }
    return true;
}

// The columns of an array whose every element is an object with scalar
// members only; none otherwise.
std::optional<Names> scalar_table_columns(const JsonValue& array) {
    auto columns = infer_table_columns(array);
    if (!columns) return std::nullopt;
    for (const auto& element : array) {
        if (!scalar_members_only(element)) return std::nullopt;
    }
    return columns;
}

// One value of a table column.
struct Entry {
    std::size_t row;
    const JsonValue* value;
};

// One field of the header line.
struct Field {
    std::size_t column;
    bool path = false;
    std::string text;  // member name, or path text
    std::optional<std::string> constant;
};

// The schemas of one column that is not flattened.
struct ColumnSchemas {
    std::optional<Names> object;  // the shared member names, three or more
    std::optional<Names> array;   // the column list every array yields
    NameIndex array_index;
};

ColumnSchemas find_schemas(const std::vector<Entry>& entries) {
    ColumnSchemas schemas;
    if (entries.empty() || entries.front().row != 0) return schemas;
    const JsonValue& first = *entries.front().value;
    if (first.is_object() && !first.empty()) {
        bool fits = first.size() > 2;
        for (const auto& entry : entries) {
            const JsonValue& value = *entry.value;
            if (!fits) break;
            if (value.is_null()) continue;
            fits =
                value.is_object() && scalar_members_only(value) && same_member_names(value, first);
        }
        if (fits) {
            NameIndex names;
            names.add_members(first);
            schemas.object = names.take();
        }
    } else if (first.is_array()) {
        auto columns = scalar_table_columns(first);
        // Names with ">" leave the full table form of the first row as
        // attachments, so later rows could not give them cells.
        for (std::size_t k = 1; columns && k < entries.size(); ++k) {
            const JsonValue& value = *entries[k].value;
            if (value.is_null()) continue;
            const auto other = value.is_array() ? scalar_table_columns(value) : std::nullopt;
            if (other != columns) columns.reset();
        }
        if (columns) {
            for (const auto name : *columns) {
                if (has_path_mark(name)) columns.reset();
                if (!columns) break;
            }
        }
        if (columns) schemas.array_index = NameIndex(*columns);
        schemas.array = std::move(columns);
    }
    return schemas;
}

// The constant text of a column that every row holds as a scalar with one
// text, or none.
std::optional<std::string> constant_text(const std::vector<Entry>& entries, std::size_t rows) {
    if (entries.size() != rows) return std::nullopt;
    std::optional<std::string> constant;
    for (const auto& entry : entries) {
        if (!is_scalar(*entry.value)) return std::nullopt;
        auto text = format_const_value(*entry.value);
        if (!text) return std::nullopt;
        if (!constant) {
            constant = std::move(*text);
        } else if (*text != *constant) {
            return std::nullopt;
        }
    }
    return constant;
}

// Leaves of a planned column's object, in path-column order.
void append_leaves(Writer& w, const JsonValue& object, bool& first) {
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
    slots.assign(columns.size(), nullptr);
    for (auto it = element.begin(); it != element.end(); ++it) {
        if (const auto found = index.find(it.key())) slots[*found] = &it.value();
    }
    for (std::size_t c = 0; c < slots.size(); ++c) {
        if (c > 0) w.out += '|';
        if (slots[c]) {
            w.scalar(*slots[c], '|');
        } else {
            w.out += '~';
        }
    }
}

// What a table knows about its columns before its rows are written.
struct TablePlan {
    std::vector<std::vector<Entry>> entries;  // per column, in row order
    std::vector<std::optional<std::vector<PathColumn>>> planned;
    std::vector<bool> literal;  // names with ">", as attachments only
    std::vector<ColumnSchemas> schemas;
    std::vector<Field> fields;
};

TablePlan plan_table(Writer& w, const std::vector<TableRow>& rows, const Names& columns,
                     bool keyed_map, bool constants_allowed) {
    const std::size_t width = columns.size();
    TablePlan plan;
    plan.entries.resize(width);
    plan.planned.resize(width);
    plan.literal.resize(width, false);
    plan.schemas.resize(width);

    const NameIndex index(columns);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const JsonValue& object = *rows[r].object;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (const auto found = index.find(it.key())) {
                plan.entries[*found].push_back({r, &it.value()});
            }
        }
        // A keyed map's key column comes first in the field list.
        if (rows[r].key) plan.entries[0].push_back({r, rows[r].key});
    }

    if (!w.options.nested_as_attachments) {
        std::vector<const JsonValue*> values;
        for (std::size_t c = 0; c < width; ++c) {
            values.clear();
            for (const auto& entry : plan.entries[c]) values.push_back(entry.value);
            auto paths = plan_path_columns(values, columns[c], {});
            if (paths && !paths->empty()) plan.planned[c] = std::move(paths);
        }
    }

    for (std::size_t c = 0; c < width; ++c) {
        if (plan.planned[c]) {
            for (auto& path : *plan.planned[c]) plan.fields.push_back({c, true, path.text, {}});
        } else if (has_path_mark(columns[c])) {
            plan.literal[c] = true;
        } else {
            plan.fields.push_back({c, false, std::string(columns[c]), {}});
        }
    }

    if (!rows.empty() && !plan.fields.empty()) {
        for (std::size_t c = 0; c < width; ++c) {
            if (!plan.planned[c]) plan.schemas[c] = find_schemas(plan.entries[c]);
        }
    }

    if (constants_allowed && !keyed_map && rows.size() >= 2 && !plan.fields.empty()) {
        bool all_constant = true;
        for (auto& field : plan.fields) {
            if (!field.path)
                field.constant = constant_text(plan.entries[field.column], rows.size());
            all_constant = all_constant && field.constant.has_value();
        }
        if (all_constant) plan.fields.back().constant.reset();
    }
    return plan;
}

struct Attachment {
    std::size_t column;
    const JsonValue* value;
};

void write_attachment(Writer& w, const TablePlan& plan, const Names& columns,
                      const Attachment& attachment, std::size_t row, std::size_t depth,
                      std::vector<const JsonValue*>& slots) {
    const JsonValue& value = *attachment.value;
    const ColumnSchemas& schemas = plan.schemas[attachment.column];
    const bool literal = plan.literal[attachment.column];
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
        std::string line = head + "{}";
        write_object(w, value, {std::move(head), std::move(line), depth + 2, depth + 2});
        return;
    }
    write_array(w, value, {head, head, depth + 2, false});
}

}  // namespace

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
    std::string key_column = "key";
    while (names.find(key_column)) key_column.insert(0, 1, '_');
    return KeyedMapPlan{&object, names.take(), std::move(key_column)};
}

void write_keyed_map(Writer& w, std::string_view prefix, const KeyedMapPlan& plan,
                     std::size_t depth) {
    Names columns;
    columns.reserve(plan.fields.size() + 1);
    columns.push_back(plan.key_column);
    columns.insert(columns.end(), plan.fields.begin(), plan.fields.end());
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
    const TablePlan plan = plan_table(w, rows, columns, keyed_map, constants_allowed);

    w.out += prefix;
    w.out += '[';
    w.count(rows.size());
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

    const std::size_t width = columns.size();
    std::vector<std::size_t> cursor(width, 0);
    std::vector<const JsonValue*> slots(width);
    std::vector<const JsonValue*> element_slots;  // for array-schema rows in attachments
    std::vector<Attachment> attachments;
    // A row's cells are made before its start is known: "@" and the row
    // number come first when the row has attachments.
    Writer cell_writer{{}, w.options, std::nullopt};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            const auto& entries = plan.entries[c];
            slots[c] = nullptr;
            if (cursor[c] < entries.size() && entries[cursor[c]].row == r) {
                slots[c] = entries[cursor[c]++].value;
            }
        }
        attachments.clear();
        cell_writer.out.clear();
        bool first_cell = true;
        std::size_t f = 0;
        while (f < plan.fields.size()) {
            const Field& field = plan.fields[f];
            const JsonValue* value = slots[field.column];
            if (field.path) {
                const std::size_t paths = plan.planned[field.column]->size();
                if (!value) {
                    append_repeated_cell(cell_writer, "~", paths, first_cell);
                } else if (value->is_null()) {
                    append_repeated_cell(cell_writer, "-", paths, first_cell);
                } else {
                    append_leaves(cell_writer, *value, first_cell);
                }
                f += paths;
                continue;
            }
            ++f;
            if (value && !is_scalar(*value)) attachments.push_back({field.column, value});
            if (field.constant) continue;
            if (!first_cell) cell_writer.out += '|';
            first_cell = false;
            if (!value) {
                cell_writer.out += '~';
            } else if (is_scalar(*value)) {
                cell_writer.scalar(*value, '|');
            } else if (r == 0 && value->is_object() && plan.schemas[field.column].object) {
                cell_writer.out += "^{";
                bool first_name = true;
                for (const auto name : *plan.schemas[field.column].object) {
                    if (!first_name) cell_writer.out += ',';
                    first_name = false;
                    append_key(cell_writer.out, name);
                }
                cell_writer.out += '}';
            } else {
                cell_writer.out += '^';
            }
        }
        for (std::size_t c = 0; c < width; ++c) {
            if (plan.literal[c] && slots[c]) attachments.push_back({c, slots[c]});
        }
        if (cell_writer.error && !w.error) w.error = cell_writer.error;

        w.indent(depth);
        if (!attachments.empty()) {
            w.out += '@';
            w.count(r);
            w.out += ' ';
        }
        w.out += cell_writer.out;
        w.line_end();
        for (const auto& attachment : attachments) {
            write_attachment(w, plan, columns, attachment, r, depth, element_slots);
        }
    }
}

std::optional<std::vector<PathColumn>> plan_path_columns(
    const std::vector<const JsonValue*>& values, std::string_view name,
    std::string_view path_so_far) {
    // Every part of a path must be a non-empty name without ">", else the
    // reader takes the column for a plain one.
    if (name.empty() || has_path_mark(name)) return std::nullopt;
    std::string path = path_so_far.empty() ? std::string(name)
                                           : std::string(path_so_far) + ">" + std::string(name);
    // Rows that lack the member never reach here; a null is allowed only in
    // a table column itself, where it reads back as null.
    const JsonValue* shape = nullptr;
    std::vector<const JsonValue*> objects;
    for (const JsonValue* value : values) {
        if (value->is_null() && path_so_far.empty()) continue;
        if (!value->is_object()) return std::nullopt;
        if (!shape) {
            shape = value;
            for (auto it = value->begin(); it != value->end(); ++it) {
                if (it.key().empty() || has_path_mark(it.key()) || it.value().is_array()) {
                    return std::nullopt;
                }
            }
        } else {
            if (!same_member_names(*value, *shape)) return std::nullopt;
            for (auto x = value->begin(), y = shape->begin(); x != value->end(); ++x, ++y) {
                if (x.value().is_null()) continue;
                if (y.value().is_object() != x.value().is_object() || x.value().is_array()) {
                    return std::nullopt;
                }
            }
        }
        objects.push_back(value);
    }
    if (!shape) return std::nullopt;

    std::vector<PathColumn> columns;
    bool nested = false;
    std::size_t position = 0;
    std::vector<const JsonValue*> children;
    for (auto it = shape->begin(); it != shape->end(); ++it, ++position) {
        if (!it.value().is_object()) {
            columns.push_back({path + ">" + it.key()});
            continue;
        }
        nested = true;
        children.clear();
        for (const JsonValue* object : objects) children.push_back(&member_at(*object, position));
        auto inner = plan_path_columns(children, it.key(), path);
        if (!inner || inner->empty()) return std::nullopt;
        for (auto& column : *inner) columns.push_back(std::move(column));
    }
    // A row whose every leaf is null would read back as null. Nested members
    // were planned above, so each holds a leaf that is not null; only an
    // object of scalar members alone can be all null.
    if (!columns.empty() && !nested) {
        for (const JsonValue* object : objects) {
            if (all_members_null(*object)) return std::nullopt;
        }
    }
    return columns;
}

}  // namespace kelu::qxt::detail
