// What the document, section, table and grouped-section readers share: the
// content lines, the nesting and size guards, and the assembly of table rows
// from their cells and path columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelu/json_value.hpp"
#include "constant_grouping.hpp"
#include "kelu/qxt/error.hpp"

namespace kelu::qxt::detail {

using Lines = std::vector<std::string_view>;
// A section's declared number of entries; none for the deferred count "?".
using DeclaredCount = std::optional<std::uint64_t>;

// A section's value and the content lines it took.
struct Parsed {
    JsonValue value;
    std::size_t consumed = 0;
};

// A running lower bound of the compact JSON size of what has been built.
// Every builder charges the containers it makes, their separators and keys,
// and the scalars it places directly in them; a value that is dropped again
// is refunded.
class SizeBudget {
public:
    explicit SizeBudget(std::optional<std::uint64_t> limit) : limit_(limit) {}
    bool active() const { return limit_.has_value(); }
    QxtStatus charge(std::uint64_t bytes);
    void refund(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
    // Charges a container built here: brackets, separators, keys and its
    // scalar members (nested containers charged themselves).
    QxtStatus charge_shallow(const JsonValue& container);
    // Charges or refunds the change of a container's own share.
    QxtStatus charge_change(std::uint64_t before, std::uint64_t after);

private:
    std::optional<std::uint64_t> limit_;
    std::uint64_t used_ = 0;
};

std::uint64_t key_size(std::string_view key);
std::uint64_t scalar_size(const JsonValue& scalar);
std::uint64_t shallow_size(const JsonValue& value);
std::uint64_t charged_size(const JsonValue& value);

struct Reader {
    const Lines& lines;
    SizeBudget budget;
};

// Fails once arrays and objects nest deeper than max_nesting.
QxtStatus check_nesting(std::size_t nesting);

// The line without depth levels of indentation, or none when it lacks them.
std::optional<std::string_view> strip_indent(std::string_view line, std::size_t depth);

// Position of the double quote that closes the one at open (a backslash
// skips the next character), or npos.
std::size_t find_closing_quote(std::string_view text, std::size_t open);

// A name or value in the quoted form of messages.
std::string quote_literal(std::string_view text);

// Appends a member whose key the caller knows to be new (no lookup).
void append_member(JsonValue& object, std::string key, JsonValue value);

QxtResult<std::uint64_t> parse_count(std::string_view text);

// The readers below take the nesting of the value they build (the root's is 1).
QxtResult<std::size_t> parse_object_body(Reader& reader, std::size_t start, std::size_t depth,
                                         std::size_t nesting, JsonValue& object);
QxtResult<Parsed> parse_section(Reader& reader, std::size_t header, std::size_t depth,
                                std::size_t nesting, std::string_view header_text);

// Array columns recorded from the first row's table-form attachments, with
// those of the tables this one is read inside.
struct RecordedColumns {
    std::unordered_map<std::string, std::vector<std::string>> columns;
    const RecordedColumns* enclosing = nullptr;
    const std::vector<std::string>* find(const std::string& name) const;
};

// Rows from first_row on (the header is not counted in consumed). A keyed
// map's rows lose their key column's member again, so with keyed set that
// member's key is not charged.
QxtResult<Parsed> parse_table_rows(Reader& reader, std::size_t first_row, std::size_t depth,
                                   std::size_t nesting, const std::vector<std::string>& fields,
                                   DeclaredCount count, const RecordedColumns* enclosing,
                                   bool keyed = false);

// How a table's fields become a row's members: plain columns, and path
// columns ("a>b>c") grouped under their first part and built into objects.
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

    // The row object, members in field order, path groups built; charges
    // the row (nesting is the row's own).
    QxtResult<JsonValue> assemble(Reader& reader, Values values, std::size_t nesting,
                                  bool keyed = false) const;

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

// Tables whose field list has constant columns, and grouped sections.
QxtResult<Parsed> parse_constant_table_rows(Reader& reader, std::size_t header, std::size_t depth,
                                            std::size_t nesting,
                                            const std::vector<FieldDeclaration>& declarations,
                                            DeclaredCount count);
QxtResult<Parsed> parse_grouped_section(Reader& reader, std::size_t header, std::size_t depth,
                                        std::size_t nesting,
                                        const std::vector<FieldDeclaration>& declarations,
                                        std::string_view group_clause, DeclaredCount count);

}  // namespace kelu::qxt::detail
