// What the parts of the QXT reader share: the content lines, the nesting and
// size guards, the small token helpers, and the readers of object bodies,
// sections and table rows, which call one another as the document nests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "constant_grouping.hpp"
#include "kelu/json_value.hpp"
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
//
// A value read only to be replaced (a member that the row's path group
// takes the place of) is charged apart, as held: it never counts towards
// the value, but what it holds while it is read stays bounded, by the limit
// and eight bytes for each byte of the document (no character takes more
// than six in JSON, so only repetition reaches that bound).
class SizeBudget {
public:
    SizeBudget(std::optional<std::uint64_t> limit, std::uint64_t document_size);
    bool active() const { return limit_.has_value(); }
    QxtStatus charge(std::uint64_t bytes);
    void refund(std::uint64_t bytes);
    // Charges a container built here: brackets, separators, keys and its
    // scalar members (nested containers charged themselves).
    QxtStatus charge_shallow(const JsonValue& container);

    // Where the held bytes stand, and whether charges are held.
    struct HeldMark {
        bool holding;
        std::uint64_t held;
    };
    HeldMark held_mark() const { return {holding_, held_}; }
    // From here on charges are held, until release takes them back.
    HeldMark hold() {
        const HeldMark mark = held_mark();
        holding_ = true;
        return mark;
    }
    void release(HeldMark mark) {
        holding_ = mark.holding;
        held_ = mark.held;
    }

private:
    std::optional<std::uint64_t> limit_;
    std::uint64_t held_limit_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t held_ = 0;
    bool holding_ = false;
};

std::uint64_t key_size(std::string_view key);
std::uint64_t scalar_size(const JsonValue& scalar);
std::uint64_t shallow_size(const JsonValue& value);
std::uint64_t charged_size(const JsonValue& value);

struct Reader {
    const Lines& lines;
    SizeBudget budget;
    // Set while a value that will be replaced is read under a budget: its
    // tables keep no rows (null stands in for each), and its keyed maps keep
    // each row's key member alone, which their duplicate check needs.
    bool dropping_rows = false;
};

// ---- guards and small helpers (reader.cpp)

// Fails once arrays and objects nest deeper than max_nesting.
QxtStatus check_nesting(std::size_t nesting);

// A section header ("## ...") or the summary line ("##!...").
inline bool is_header_line(std::string_view rest) {
    return rest.size() >= 3 && (rest.starts_with("## ") || rest.starts_with("##!"));
}

// The line without depth levels of indentation, or none when it lacks them.
std::optional<std::string_view> strip_indent(std::string_view line, std::size_t depth);

// A name or value in the quoted form of messages.
std::string quote_literal(std::string_view text);

// Appends a member whose key the caller knows to be new (no lookup).
void append_member(JsonValue& object, std::string key, JsonValue value);

// A count, or none for the deferred count "?".
QxtResult<DeclaredCount> parse_declared_count(std::string_view text);

// Fails with count_mismatch when a count was declared and got differs.
QxtStatus check_count(DeclaredCount count, std::uint64_t got);

// A scalar token (no table markers) as its value.
QxtResult<JsonValue> scalar_value(std::string_view token);

// The empty array of a section that declares no entries, its header taken.
QxtResult<Parsed> empty_array(Reader& reader);

// ---- the nesting readers
// They take the nesting of the value they build (the root's is 1).

// The members of an object from start on (object_body.cpp); returns the
// lines taken.
QxtResult<std::size_t> parse_object_body(Reader& reader, std::size_t start, std::size_t depth,
                                         std::size_t nesting, JsonValue& object);

// A section from its header line: a list, a one-line list, a table or a
// keyed map (section.cpp). header_text begins at the "[" of the count.
QxtResult<Parsed> parse_section(Reader& reader, std::size_t header, std::size_t depth,
                                std::size_t nesting, std::string_view header_text);

// Array columns recorded from the first row's table-form attachments, with
// those of the tables this one is read inside.
struct RecordedColumns {
    std::unordered_map<std::string, std::vector<std::string>> columns;
    const RecordedColumns* enclosing = nullptr;
    const std::vector<std::string>* find(const std::string& name) const;
};

// What becomes of a table's rows once they are assembled, so that each row
// is charged only for what stays of it.
struct RowFate {
    // The rows of a keyed map: the key column's member leaves each row, its
    // value becoming the row's key.
    bool keyed = false;
    // Members whose values finish replaces (a constant declared after the
    // path group of its name): built, but not charged.
    const std::unordered_set<std::string>* replaced = nullptr;
    // Run on each row once it is built, before it is charged.
    std::function<void(JsonValue&)> finish;
};

// Rows from first_row on (the header is not counted in consumed), each
// charged for what its fate leaves of it (table_rows.cpp).
QxtResult<Parsed> parse_table_rows(Reader& reader, std::size_t first_row, std::size_t depth,
                                   std::size_t nesting, const std::vector<std::string>& fields,
                                   DeclaredCount count, const RecordedColumns* enclosing,
                                   const RowFate& fate = {});

// The rows under the header line, their number checked against the count;
// consumed counts the header too.
QxtResult<Parsed> parse_counted_table(Reader& reader, std::size_t header, std::size_t depth,
                                      std::size_t nesting, const std::vector<std::string>& fields,
                                      DeclaredCount count, const RecordedColumns* enclosing,
                                      const RowFate& fate = {});

// Tables whose field list has constant columns (constant_table.cpp), and
// grouped sections (grouped_section.cpp).
QxtResult<Parsed> parse_constant_table_rows(Reader& reader, std::size_t header, std::size_t depth,
                                            std::size_t nesting,
                                            const std::vector<FieldDeclaration>& declarations,
                                            DeclaredCount count);
QxtResult<Parsed> parse_grouped_section(Reader& reader, std::size_t header, std::size_t depth,
                                        std::size_t nesting,
                                        const std::vector<FieldDeclaration>& declarations,
                                        std::string_view group_clause, DeclaredCount count);

}  // namespace kelu::qxt::detail
