// How a table's fields become a row's members: plain columns, and path
// columns ("a>b>c") grouped under their first part and built into objects.
// Table rows, constant tables and grouped sections all assemble their rows
// here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/qxt/error.hpp"

namespace kelu::qxt::detail {

struct Reader;
struct RowFate;

class RowLayout {
public:
    explicit RowLayout(const std::vector<std::string>& fields);

    std::size_t size() const { return columns_.size(); }
    bool is_path(std::size_t field) const { return columns_[field].path; }
    // The plain field of that name, if any.
    std::optional<std::size_t> plain_field(const std::string& name) const;

    // One row's values: per field (a plain member, or a path column's value;
    // none when absent), then members set by name outside the fields.
    struct Values {
        std::vector<std::optional<JsonValue>> fields;
        std::vector<std::pair<std::string, JsonValue>> extras;
    };
    Values new_values() const;

    // True when the path group that shares a plain field's name has a value
    // in this row, which then takes the place of the field's own value. Only
    // cells fill path columns, so this holds from the row's line on.
    bool replaced_by_group(std::size_t field, const Values& values) const;

    // The row object, members in field order, path groups built; charges
    // the row as its fate leaves it (nesting is the row's own).
    QxtResult<JsonValue> assemble(Reader& reader, Values values, std::size_t nesting,
                                  const RowFate& fate) const;

private:
    struct Node {
        std::string key;
        std::size_t prefix_end = 0;  // where this part ends in its columns' names
    };
    struct Column {
        std::string name;
        bool path = false;
        std::size_t group = 0;
        std::vector<std::size_t> nodes;  // the group's nodes below its root, outermost first
        std::optional<std::size_t> shadowing_group;  // of a plain column: the group of its name
    };
    struct Group {
        std::string name;
        std::vector<std::size_t> columns;
        std::vector<Node> nodes;  // nodes[0] is the group member itself
    };
    struct Member {
        std::string name;
        std::optional<std::size_t> plain;
        std::optional<std::size_t> group;
    };
    QxtResult<std::optional<JsonValue>> build_group(const Group& group, Values& values,
                                                    std::size_t nesting) const;

    std::vector<Column> columns_;
    std::vector<Group> groups_;
    std::vector<Member> members_;
    std::unordered_map<std::string, std::size_t> plain_index_;
};

// The member a field fills: a path column's first part, else the name.
std::string member_name(const std::string& field);

}  // namespace kelu::qxt::detail
