// Table rows from their fields: plain members, and the objects that path
// columns ("a>b>c") build under their first part.
#include "row_layout.hpp"

#include "kelu/result.hpp"
#include "reader.hpp"

namespace kelu::qxt::detail {
namespace {

// The ">"-separated parts of a field name; a path column when there are
// several and none is empty.
std::vector<std::string_view> path_parts(std::string_view name) {
    // "a>b>c" gives three parts, while "a", "a>>b" and ">a" give an empty list, the sign of a
    // plain column. The parts are views into name, which must outlive them.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t mark = name.find('>', start);
        // For the last part mark is npos, and substr cuts the oversized length at the end of the
        // name.
        parts.push_back(name.substr(start, mark - start));
        if (mark == std::string_view::npos) break;
        start = mark + 1;
    }
    bool path = parts.size() > 1;
    for (const auto part : parts) path = path && !part.empty();
    if (!path) parts.clear();
    return parts;
}

}  // namespace

std::string member_name(const std::string& field) {
    const auto parts = path_parts(field);
    return parts.empty() ? field : std::string(parts.front());
}

// Sorts the fields into members, in the order their names first appear, and path columns also into
// groups. Fields "a>b", "x", "a>c" give the members a and x, with one group a that owns columns 0
// and 2 and the nodes a, b and c.
RowLayout::RowLayout(const std::vector<std::string>& fields) {
    std::unordered_map<std::string, std::size_t> group_index;
    std::unordered_map<std::string, std::size_t> member_index;
    // A node is its group, its parent and its own part, so that a long path
    // costs memory in proportion to its length.
    std::unordered_map<std::string, std::size_t> node_index;
    // Finds or adds the node for a part under a parent and returns its index. Columns with a
    // common beginning thus share nodes: "a>b>c" and "a>b>d" meet at b. The group must be an
    // element of groups_, since its index is taken from its address.
    const auto node_for = [&](Group& group, std::size_t parent, std::string_view key,
                              std::size_t prefix_end) {
        std::string identity = std::to_string(&group - groups_.data());
        identity += '>';
        identity += std::to_string(parent);
        identity += '>';
        identity += key;
        const auto [found, inserted] = node_index.try_emplace(std::move(identity), 0);
        if (inserted) {
            // The index is read before the push, when the size is still the new node's position.
            found->second = group.nodes.size();
            group.nodes.push_back(Node{std::string(key), prefix_end});
        }
        return found->second;
    };
    for (std::size_t field = 0; field < fields.size(); ++field) {
        const std::string& name = fields[field];
        const auto parts = path_parts(name);
        const bool path = !parts.empty();

        Column column;
        column.name = name;
        std::string member_name = name;
        if (path) {
            column.path = true;
            member_name = std::string(parts.front());
            // groups_.size() is the index a new group will get, so the push must follow before
            // anything else is added to groups_.
            const auto [group, inserted] = group_index.try_emplace(member_name, groups_.size());
            if (inserted) {
                groups_.push_back(
                    Group{member_name, {}, {Node{member_name, parts.front().size()}}});
            }
            column.group = group->second;
            // Taken after the push above, which may move the groups. No group is added while this
            // reference is in use.
            Group& owner = groups_[column.group];
            owner.columns.push_back(field);
            std::size_t parent = 0;
            std::size_t prefix_end = parts.front().size();
            for (std::size_t k = 1; k < parts.size(); ++k) {
                // The 1 is the ">" before the part. In "a>bc>d" the prefixes end at 1, 4 and 6,
                // which lets a message name the path up to any node.
                prefix_end += 1 + parts[k].size();
                parent = node_for(owner, parent, parts[k], prefix_end);
                // Each part becomes the parent of the next, so the last index pushed is the node
                // that takes the column's value.
                column.nodes.push_back(parent);
            }
        } else {
            plain_index_.emplace(name, field);
        }
        // A plain column "a" and a path column "a>b" share one member, placed where the first of
        // them stands.
        const auto [member, inserted] = member_index.try_emplace(member_name, members_.size());
        if (inserted) members_.push_back(Member{member_name, std::nullopt, std::nullopt});
        if (path) {
            members_[member->second].group = column.group;
        } else {
            members_[member->second].plain = field;
        }
        columns_.push_back(std::move(column));
    }
    // Done in a second pass because a plain field may stand before the path columns that share its
    // name.
    for (const Member& member : members_) {
        if (member.plain && member.group) columns_[*member.plain].shadowing_group = member.group;
    }
}

std::optional<std::size_t> RowLayout::plain_field(const std::string& name) const {
    const auto found = plain_index_.find(name);
    if (found == plain_index_.end()) return std::nullopt;
    return found->second;
}

// A single present value in the group is enough, and a null counts as present. This agrees with
// build_group, which yields a value in exactly these cases.
bool RowLayout::replaced_by_group(std::size_t field, const Values& values) const {
    const auto& group = columns_[field].shadowing_group;
    if (!group) return false;
    for (const std::size_t column : groups_[*group].columns) {
        if (values.fields[column]) return true;
    }
    return false;
}

// One empty slot per column, so that fields can be indexed by column number.
RowLayout::Values RowLayout::new_values() const {
    Values values;
    values.fields.resize(columns_.size());
    return values;
}

// Gives none when every column is absent, null when all are present and null, and otherwise an
// object. With "a>b" null and "a>c" absent the result is {"b":null}. Values are moved out of the
// row as they are placed.
QxtResult<std::optional<JsonValue>> RowLayout::build_group(const Group& group, Values& values,
                                                           std::size_t nesting) const {
    bool any_present = false;
    bool all_present = true;
    bool all_null = true;
    for (const std::size_t field : group.columns) {
        const auto& value = values.fields[field];
        if (value) {
            any_present = true;
            all_null = all_null && value->is_null();
        } else {
            all_present = false;
        }
    }
    if (!any_present) return std::optional<JsonValue>();
    if (all_present && all_null) return std::optional<JsonValue>(JsonValue(nullptr));

    // A small tree over the layout's path nodes, built in column order and
    // turned into nested objects at the end.
    enum class Kind : unsigned char { None, Object, Leaf };
    std::vector<Kind> kind(group.nodes.size(), Kind::None);
    std::vector<std::vector<std::size_t>> children(group.nodes.size());
    std::vector<JsonValue> leaves(group.nodes.size());
    // The root is the group member itself and is an object from the start. The column loop only
    // visits nodes below it.
    kind[0] = Kind::Object;
    for (const std::size_t field : group.columns) {
        // An absent value leaves no trace, so objects that would hold nothing else are not made.
        if (!values.fields[field]) continue;
        const Column& column = columns_[field];
        // The group's object lies one level below the row, and each further part but the last adds
        // one. For "a>b>c" in a row at nesting 2, a is at 3 and b at 4, which is 2 plus the two
        // nodes.
        KELU_TRY(check_nesting(nesting + column.nodes.size()));
        std::size_t parent = 0;
        for (std::size_t k = 0; k < column.nodes.size(); ++k) {
            const std::size_t node = column.nodes[k];
            Kind& state = kind[node];
            if (k + 1 < column.nodes.size()) {
                // With "a>b" set to 1, a later value for "a>b>c" fails here and the message names
                // "a>b".
                if (state == Kind::Leaf) {
                    return qxt_fail("path_conflict: column " + column.name +
                                    " needs an object at " +
                                    column.name.substr(0, group.nodes[node].prefix_end) +
                                    ", which already holds a value");
                }
                // An object is linked to its parent only when first met, so members follow the
                // first column that had a value.
                if (state == Kind::None) {
                    state = Kind::Object;
                    children[parent].push_back(node);
                }
                parent = node;
            } else {
                // A node seen before is already in its parent's list and must not be listed twice.
                if (state == Kind::None) children[parent].push_back(node);
                state = Kind::Leaf;
                leaves[node] = std::move(*values.fields[field]);
            }
        }
    }
    // The lambda receives itself as an argument in order to recurse. Leaves are moved out, so each
    // node can be built only once. Siblings have distinct keys through node_for, which
    // append_member needs.
    const auto build = [&](const auto& self, std::size_t node) -> JsonValue {
        if (kind[node] == Kind::Leaf) return std::move(leaves[node]);
        JsonValue object = JsonValue::object();
        for (const std::size_t child : children[node]) {
            append_member(object, group.nodes[child].key, self(self, child));
        }
        return object;
    };
    return std::optional<JsonValue>(build(build, 0));
}

// Builds the path groups, then lays out the members, then the extras, and charges what remains.
// The order matters: a group's result decides whether a plain value of the same name is used.
QxtResult<JsonValue> RowLayout::assemble(Reader& reader, Values values, std::size_t nesting,
                                         const RowFate& fate) const {
    KELU_TRY(check_nesting(nesting));
    std::vector<std::optional<JsonValue>> group_values(groups_.size());
    for (std::size_t group = 0; group < groups_.size(); ++group) {
        KELU_TRY_ASSIGN(group_values[group], build_group(groups_[group], values, nesting));
    }
    JsonValue row = JsonValue::object();
    // Room for every member and extra, so that the appends below need not grow the object.
    row.get_ref<JsonValue::object_t&>().reserve(members_.size() + values.extras.size());
    // Plain values that are objects or arrays charged themselves as they
    // were read; a plain value that a group replaces was read as replaced.
    std::uint64_t built_size = 0;
    for (const Member& member : members_) {
        std::optional<JsonValue>* plain = member.plain ? &values.fields[*member.plain] : nullptr;
        // The group wins over the plain value even when the group came out as null.
        if (member.group && group_values[*member.group]) {
            JsonValue& value = *group_values[*member.group];
            // Scalars are left out because shallow_size counts them with the row. Containers count
            // as 0 there, so a group's object is added here in full.
            if (reader.budget.active() && !value.is_primitive() &&
                !(fate.replaced && fate.replaced->contains(member.name))) {
                built_size += charged_size(value);
            }
            append_member(row, member.name, std::move(value));
        } else if (plain && *plain) {
            // When neither source has a value, the row simply lacks the member.
            append_member(row, member.name, std::move(**plain));
        }
    }
    // Appended without a lookup, so extras must not repeat a member's name.
    for (auto& [name, value] : values.extras) append_member(row, std::move(name), std::move(value));
    // Must come before the size is taken, since it may change the row's values.
    if (fate.finish) fate.finish(row);
    if (reader.budget.active()) {
        std::uint64_t size = shallow_size(row) + built_size;
        if (fate.keyed && !columns_.empty()) {
            // The key column's member leaves the row: its name is never
            // charged, its value is charged until it becomes the key.
            const auto key = row.find(columns_.front().name);
            // Takes off the name, its colon and one comma if other members remain. {"id":7,"n":1}
            // is 14 bytes, less 4 + 1 + 1 gives 8: the 7 bytes of {"n":1} and one for the value 7.
            if (key != row.end()) size -= key_size(key.key()) + 1 + (row.size() > 1 ? 1 : 0);
        }
        KELU_TRY(reader.budget.charge(size));
    }
    return row;
}

}  // namespace kelu::qxt::detail
