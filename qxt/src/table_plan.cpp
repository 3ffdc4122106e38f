// The table writer's plan: each column's values, path columns for objects of
// one shape, inline schemas for the attachments of object and array columns,
// and constant columns.
#include "table_plan.hpp"

#include "constant_grouping.hpp"

namespace kelu::qxt::detail {
namespace {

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

ColumnSchemas find_schemas(const std::vector<ColumnEntry>& entries) {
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
std::optional<std::string> constant_text(const std::vector<ColumnEntry>& entries,
                                         std::size_t rows) {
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

}  // namespace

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
