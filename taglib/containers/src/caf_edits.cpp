/*
 * Plans the edits of a CAF information chunk on a copy of its entries and encodes the result as
 * chunk bytes. A request first has its member names checked, then its modelled fields are applied
 * in table order and its custom names after them, all to the same copy. Current values are read
 * from the untouched layout and its report, so one edit never sees the effect of another. The
 * first failure ends the plan and the copy is dropped.
 */
#include "caf_edits.hpp"

#include <algorithm>
#include <optional>

#include "caf_fields.hpp"
#include "caf_report.hpp"
#include "kelu/bytes.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/report_pieces.hpp"

namespace kelu::containers {
namespace {

constexpr std::string_view read_only_text = "CAF source is read only";

// A field's values as the request asks for them.
struct RequestedValues {
    std::vector<std::string> values;
    bool from_list = false;  // from "__values" rather than a plain text
};

// The request's members and the report they are compared with.
struct EditContext {
    // Both references must outlive the context, which lives for one planning call. A null list
    // pointer is treated as a request without that member.
    const CafLayout& layout;
    const JsonValue& edits;
    const JsonValue* value_lists = nullptr;
    const JsonValue* custom = nullptr;
    JsonValue report{};
};

// Only multi-value fields may be named here, and apply_field_edit relies on that when it takes the
// first value of a single-value field.
Status check_value_list_names(const JsonValue& value_lists) {
    for (const auto& [name, value] : value_lists.items()) {
        if (!media_io::is_multi_value_field_key(name)) {
            return fail("Unknown CAF multiple-value field");
        }
    }
    return {};
}

// Runs before any field is looked at, so an unknown name fails the request even if every other
// member is valid.
Status check_member_names(const JsonValue& edits) {
    for (const auto& [name, value] : edits.items()) {
        if (name == "__artwork") {
            if (!value.is_array() || !value.empty()) {
                return fail("CAF has no standard embedded-picture field");
            }
        } else if (name == "__values") {
            KELU_TRY_ASSIGN(const JsonValue* const lists,
                            edit_rules::edit_object_lookup(edits, name));
            KELU_TRY(check_value_list_names(*lists));
        } else if (name == "__custom") {
            // Only the failure counts here, the pointer is dropped. The names inside are checked
            // one by one in apply_custom_edit.
            KELU_TRY(edit_rules::edit_object_lookup(edits, name));
        } else if (!find_caf_field(name)) {
            return fail("Unknown CAF edit field");
        }
    }
    return {};
}

// A plain text becomes the field's one value. A text over 4,096 characters
// is refused with the value rule's own message, as a "__values" list would
// be: written as it stands, the stored value would fail that rule on the
// next read and lock the field read only for good.
Result<std::optional<RequestedValues>> plain_text_values(const EditContext& context,
                                                         const CafField& field,
                                                         const JsonValue& member) {
    if (!member.is_string()) return fail("CAF fields must be strings");
    const auto& text = member.get_ref<const std::string&>();
    if (text.size() > edit_rules::max_field_edit_bytes || contains_nul(text)) {
        return fail("Invalid CAF field");
    }
    const JsonValue& shown = json_member(json_member(context.report, "fields"), field.key);
    // A text equal to the one shown means "leave alone", and the field then skips alias resolution
    // too. A field that cannot be edited therefore does not fail a request that merely sends its
    // shown text back.
    if (shown.is_string() && shown.get_ref<const std::string&>() == text) return std::nullopt;
    // No values asks for removal. It is returned before the value rule is applied to the text.
    if (text.empty()) return RequestedValues{};
    KELU_TRY(edit_rules::check_value_item(member));
    return RequestedValues{{text}, false};
}

// The field's new values; none when the request leaves the field alone.
Result<std::optional<RequestedValues>> requested_values(const EditContext& context,
                                                        const CafField& field) {
    if (context.value_lists) {
        if (const JsonValue* list = find_json_member(*context.value_lists, field.key)) {
            KELU_TRY_ASSIGN(std::vector<std::string> values, edit_rules::parse_edit_values(*list));
            return RequestedValues{std::move(values), true};
        }
    }
    if (const JsonValue* member = find_json_member(context.edits, field.key)) {
        return plain_text_values(context, field, *member);
    }
    return std::nullopt;
}

Status apply_field_edit(const EditContext& context, const CafField& field,
                        std::vector<CafInfoEntry>& edited) {
    // Resolution comes only after a request is known to exist, so conflicting aliases or a MIDI
    // override in one field do not block edits of others.
    KELU_TRY_ASSIGN(const std::optional<RequestedValues> requested,
                    requested_values(context, field));
    if (!requested) return {};
    KELU_TRY_ASSIGN(const std::vector<std::string> current,
                    resolve_caf_aliases(context.layout, field));
    // These point into the layout, not into `edited`, so the key taken from them below stays valid
    // while `edited` is changed. Resolution has already refused two or more, so there is at most
    // one.
    const std::vector<const CafInfoEntry*> entries =
        find_caf_field_entries(context.layout.info_entries, field);
    // An empty list still removes an entry that stores an empty value.
    const bool clears_empty_entry =
        requested->from_list && requested->values.empty() && !entries.empty();
    // An entry with an empty value resolves to no values, the same as a missing one. An empty
    // plain text therefore leaves it in place, while an empty list goes on to erase it.
    if (requested->values == current && !clears_empty_entry) return {};
    if (context.layout.read_only) return fail(std::string(read_only_text));

    std::string value;
    if (is_multi_value(field)) {
        // A plain text passes through here too, so a changed text such as "a,b" for a multi-value
        // field is refused instead of becoming two values.
        KELU_TRY_ASSIGN(value, check_caf_list_value(requested->values));
    } else if (!requested->values.empty()) {
        value = requested->values.front();
    }
    // A file that keeps its year under "date" keeps that key.
    const std::string_view key =
        entries.empty() ? caf_field_key(field).front() : std::string_view(entries.front()->key);
    set_caf_info_entry(edited, key, value);
    return {};
}

// Gives the first entry under the key, the same one whose value set_caf_info_entry replaces.
const CafInfoEntry* find_entry(std::span<const CafInfoEntry> entries, std::string_view key) {
    const auto found = std::ranges::find(entries, key, &CafInfoEntry::key);
    return found == entries.end() ? nullptr : &*found;
}

Status apply_custom_edit(const EditContext& context, const std::string& name, const JsonValue& list,
                         std::vector<CafInfoEntry>& edited) {
    KELU_TRY(check_caf_custom_name(name));
    // The list is parsed before the stored entry is looked up, so a bad list fails even when the
    // name is new.
    KELU_TRY_ASSIGN(const std::vector<std::string> values, edit_rules::parse_edit_values(list));
    const CafInfoEntry* entry = find_entry(context.layout.info_entries, name);
    std::vector<std::string> current;
    if (entry) {
        KELU_TRY_ASSIGN(const std::string text, decode_caf_utf8(entry->value));
        // Custom values always split at commas: a stored "A,B" is compared as the two values "A"
        // and "B".
        current = split_caf_values(text, true);
    }
    // With no values on either side, an existing entry holds the empty text and the request still
    // means to remove it, so only a missing entry counts as unchanged.
    if (values == current && !(values.empty() && entry)) return {};
    // A stored value that is no value list cannot be replaced by one.
    KELU_TRY(edit_rules::parse_edit_values(media_io::string_array(current)));
    if (context.layout.read_only) return fail(std::string(read_only_text));
    KELU_TRY_ASSIGN(const std::string joined, check_caf_list_value(values));
    set_caf_info_entry(edited, name, joined);
    return {};
}

// Works on the entries the field edits left behind. The two cannot touch the same key, because the
// custom-name check refuses all keys of the field table.
Status apply_custom_edits(const EditContext& context, std::vector<CafInfoEntry>& edited) {
    if (!context.custom) return {};
    if (context.custom->size() > edit_rules::max_custom_edits) {
        return fail("At most 128 CAF custom edits");
    }
    for (const auto& [name, list] : context.custom->items()) {
        KELU_TRY(apply_custom_edit(context, name, list, edited));
    }
    return {};
}

}  // namespace

Result<std::string> check_caf_list_value(std::span<const std::string> values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].find(',') != std::string::npos) {
            return fail("CAF list values cannot contain commas; commas separate native values");
        }
        // The comma goes only between values, so an empty first value is kept: "" and "x" give
        // ",x".
        if (i > 0) joined.push_back(',');
        joined += values[i];
    }
    return joined;
}

void set_caf_info_entry(std::vector<CafInfoEntry>& entries, std::string_view key,
                        std::string_view value) {
    // Removal takes every duplicate of the key, while replacement below changes only the first.
    // `key` must not view text inside `entries`, since erasing moves the strings.
    if (value.empty()) {
        // A key that is not UTF-8 never equals a text key, so it stays.
        std::erase_if(entries, [key](const CafInfoEntry& entry) { return entry.key == key; });
        return;
    }
    const auto found = std::ranges::find(entries, key, &CafInfoEntry::key);
    if (found != entries.end()) {
        found->value = std::string(value);
    } else {
        entries.push_back({std::string(key), std::string(value)});
    }
}

// The adapter compares the layout it meant to write with the one read back. Other layout members
// are left out of the comparison.
bool caf_metadata_equal(const CafLayout& a, const CafLayout& b) {
    return a.info_entries == b.info_entries && a.info_trailing == b.info_trailing;
}

Result<std::vector<CafInfoEntry>> apply_caf_edits(const CafLayout& layout, const JsonValue& edits) {
    KELU_TRY(check_member_names(edits));
    EditContext context{layout, edits};
    KELU_TRY_ASSIGN(context.value_lists, edit_rules::edit_object_lookup(edits, "__values"));
    KELU_TRY_ASSIGN(context.custom, edit_rules::edit_object_lookup(edits, "__custom"));
    // Must be filled before the loop, because plain texts are compared with the fields it shows.
    context.report = caf_report(layout);

    // Starting from a full copy keeps untouched entries and their order, so a request that changes
    // nothing returns an equal list and the adapter skips the write.
    std::vector<CafInfoEntry> edited = layout.info_entries;
    for (const CafField& field : caf_field_table) {
        KELU_TRY(apply_field_edit(context, field, edited));
    }
    KELU_TRY(apply_custom_edits(context, edited));
    return edited;
}

Result<std::string> encode_caf_info_chunk(std::span<const CafInfoEntry> entries,
                                          std::string_view trailing) {
    if (entries.size() > caf_max_info_entries) return fail("CAF Information count exceeds bounds");
    // The 4 bytes are the entry count, and each entry adds its two NULs. One entry "title" with
    // "Song" and no trailing bytes gives 4 + 5 + 4 + 2 = 15.
    std::uint64_t payload_size = 4 + trailing.size();
    for (const CafInfoEntry& entry : entries)
        payload_size += entry.key.size() + entry.value.size() + 2;
    if (payload_size > caf_max_info_payload_bytes) return fail("CAF Information exceeds 16 MiB");

    std::string chunk = "info";
    chunk.reserve(static_cast<std::size_t>(caf_chunk_head_bytes + payload_size));
    // The size covers what follows this field, not the 12 bytes of "info" and the size itself.
    append_be64(chunk, payload_size);
    append_be32(chunk, static_cast<std::uint32_t>(entries.size()));
    for (const CafInfoEntry& entry : entries) {
        chunk += entry.key;
        chunk.push_back('\0');
        chunk += entry.value;
        chunk.push_back('\0');
    }
    chunk += trailing;
    return chunk;
}

}  // namespace kelu::containers
