// What the table writer decides before a row is written: each column's
// values, which columns flatten into path columns, which travel as
// attachments in an inline schema, and which hold one constant.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelu/json_value.hpp"
#include "writer.hpp"

namespace kelu::qxt::detail {

using Names = std::vector<std::string_view>;

inline bool has_path_mark(std::string_view name) {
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

// One value of a table column.
struct ColumnEntry {
    std::size_t row;
    const JsonValue* value;
};

// One field of the header line.
struct HeaderField {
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

// Path columns of one table column: the texts of the leaves of the column's
// objects, outermost name first ("m>x", "m>n>y"), in member order.
struct PathColumn {
    std::string text;
};

// What a table knows about its columns before its rows are written.
struct TablePlan {
    std::vector<std::vector<ColumnEntry>> entries;  // per column, in row order
    std::vector<std::optional<std::vector<PathColumn>>> planned;
    std::vector<bool> literal;  // names with ">", as attachments only
    std::vector<ColumnSchemas> schemas;
    std::vector<HeaderField> fields;
};

TablePlan plan_table(Writer& w, const std::vector<TableRow>& rows, const Names& columns,
                     bool keyed_map, bool constants_allowed);

// values: the member's values in the rows that hold it, in row order.
std::optional<std::vector<PathColumn>> plan_path_columns(
    const std::vector<const JsonValue*>& values, std::string_view name,
    std::string_view path_so_far);

}  // namespace kelu::qxt::detail
