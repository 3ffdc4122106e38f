// Tables whose field list has constant columns ("name=value"): the rows
// carry the other columns, and every row gets the constants at their
// declared places.
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "constant_grouping.hpp"
#include "kelu/result.hpp"
#include "reader.hpp"
#include "row_layout.hpp"

namespace kelu::qxt::detail {
namespace {

// The declared fields split into the constants' values (by declaration)
// and the names the rows carry.
struct ConstantColumns {
    std::vector<std::optional<JsonValue>> constants;
    std::vector<std::string> per_row;
};

QxtResult<ConstantColumns> read_constant_columns(
    const std::vector<FieldDeclaration>& declarations) {
    ConstantColumns columns;
    columns.constants.resize(declarations.size());
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        if (!declarations[k].has_constant) {
            columns.per_row.push_back(declarations[k].name);
            continue;
        }
        KELU_TRY_ASSIGN(columns.constants[k], check_const_value(declarations[k].constant_text));
    }
    if (columns.per_row.empty()) {
        return qxt_fail(
            "no_bare_column: every field is constant; a row must carry at least one per-record "
            "column");
    }
    return columns;
}

// The row readers give members in per-row field order; the constants are
// woven back in at their declared places. A constant that shares its name
// with a path group takes that member's place instead of repeating it, and
// so does a member set by an attachment that shares a constant's name: of
// the two, the later replaces the earlier's value.
struct WeavePlan {
    struct Entry {
        std::optional<std::size_t> constant;
        std::string member;
    };
    std::vector<Entry> entries;
    std::unordered_set<std::string> collisions;
    std::unordered_set<std::string> constant_names;
    // Groups that a constant declared after them replaces: never charged.
    std::unordered_set<std::string> replaced;
};

WeavePlan plan_weave(const std::vector<FieldDeclaration>& declarations,
                     const std::vector<std::optional<JsonValue>>& constants) {
    WeavePlan plan;
    std::unordered_set<std::string> members;
    for (const auto& declaration : declarations) {
        if (!declaration.has_constant) members.insert(member_name(declaration.name));
    }
    std::unordered_set<std::string> planned;
    for (std::size_t k = 0; k < declarations.size(); ++k) {
        const std::string& name = declarations[k].name;
        if (constants[k]) {
            plan.entries.push_back({k, name});
            plan.constant_names.insert(name);
            if (members.contains(name)) plan.collisions.insert(name);
            if (planned.contains(name)) plan.replaced.insert(name);
            continue;
        }
        std::string member = member_name(name);
        if (planned.insert(member).second)
            plan.entries.push_back({std::nullopt, std::move(member)});
    }
    return plan;
}

// The row rebuilt with the constants in place.
void weave_row(const WeavePlan& plan, const std::vector<std::optional<JsonValue>>& constants,
               JsonValue& row) {
    const auto put = [](JsonValue& object, const std::string& key, JsonValue value, bool collides) {
        if (collides) {
            object[key] = std::move(value);
        } else {
            append_member(object, key, std::move(value));
        }
    };
    JsonValue rebuilt = JsonValue::object();
    auto& source =
        static_cast<JsonValue::object_t::Container&>(row.get_ref<JsonValue::object_t&>());
    std::size_t next = 0;
    for (const WeavePlan::Entry& entry : plan.entries) {
        const bool collides = plan.collisions.contains(entry.member);
        if (entry.constant) {
            put(rebuilt, entry.member, *constants[*entry.constant], collides);
        } else if (next < source.size() && source[next].first == entry.member) {
            put(rebuilt, entry.member, std::move(source[next].second), collides);
            ++next;
        }
    }
    for (; next < source.size(); ++next) {
        const std::string& key = source[next].first;
        put(rebuilt, key, std::move(source[next].second), plan.constant_names.contains(key));
    }
    row = std::move(rebuilt);
}

}  // namespace

QxtResult<Parsed> parse_constant_table_rows(Reader& reader, std::size_t header, std::size_t depth,
                                            std::size_t nesting,
                                            const std::vector<FieldDeclaration>& declarations,
                                            DeclaredCount count) {
    KELU_TRY_ASSIGN(const auto columns, read_constant_columns(declarations));
    const WeavePlan plan = plan_weave(declarations, columns.constants);
    // Each row is woven as soon as it is built and charged as woven, so a
    // group that a constant replaces is let go at once and never counted.
    RowFate fate;
    fate.replaced = &plan.replaced;
    fate.finish = [&](JsonValue& row) { weave_row(plan, columns.constants, row); };
    return parse_counted_table(reader, header, depth, nesting, columns.per_row, count, nullptr,
                               fate);
}

}  // namespace kelu::qxt::detail
