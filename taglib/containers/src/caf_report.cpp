/*
 * Builds a JSON report from a finished layout. caf_report seeds the warnings with the layout's
 * own, then field_members appends those about single fields, so that call has to come before the
 * warnings move into the report. field_members looks up the entries behind each row of
 * caf_field_table, while entry_members lists the entries themselves. Both start from the layout's
 * read-only flag and add their own reasons per field or entry.
 */
#include "caf_report.hpp"

#include <string>
#include <vector>

#include "caf_fields.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"

namespace kelu::containers {
namespace {

constexpr std::size_t max_field_characters = 65536;

// The report's view of the fields: a modelled key per member.
struct FieldMembers {
    // The members start as empty containers, so a read-only file reports empty writable lists
    // rather than nulls.
    JsonValue fields = JsonValue::object();
    JsonValue multiple = JsonValue::object();
    JsonValue writable = JsonValue::array();
    JsonValue multi_writable = JsonValue::array();
};

// The entries' view: the first 512 entries, as they stand and as custom entries.
struct EntryMembers {
    JsonValue raw = JsonValue::array();
    JsonValue custom = JsonValue::array();
};

// The stored text of a field: its first entry's value, "" when there is none
// or it is not UTF-8.
std::string field_text(const CafLayout& layout, const CafField& field) {
    const std::vector<const CafInfoEntry*> entries =
        find_caf_field_entries(layout.info_entries, field);
    // Only the first entry counts: if its value is not UTF-8, the text is empty even when a later
    // entry of the field is readable.
    if (entries.empty() || !is_valid_utf8(entries.front()->value)) return {};
    return entries.front()->value;
}

FieldMembers field_members(const CafLayout& layout, JsonValue& warnings) {
    FieldMembers members;
    for (const CafField& field : caf_field_table) {
        const std::string key(field.key);
        const std::vector<std::string> values =
            split_caf_values(field_text(layout, field), is_multi_value(field));
        // When the text splits into A and B, fields gets A, multiple gets both, and the warning at
        // the end of the pass points the user to the full list.
        members.fields[key] = values.empty()
                                  ? std::string()
                                  : media_io::cut_characters(values.front(), max_field_characters);
        members.multiple[key] = media_io::report_value_list(values);
        // A read-only layout settles the matter without asking resolve_caf_aliases, so each field
        // then gets a warning and both writable lists stay empty.
        if (layout.read_only || !resolve_caf_aliases(layout, field)) {
            warnings.push_back(media_io::field_warning(key, "native CAF values are read only"));
        } else {
            members.writable.push_back(key);
            if (is_multi_value(field)) members.multi_writable.push_back(key);
        }
        if (values.size() >= 2) {
            warnings.push_back(media_io::field_warning(
                key, "comma-separated values; use Values to keep every entry"));
        }
    }
    return members;
}

// Entries with different broken keys all get this one label, so the reported key cannot tell them
// apart.
std::string key_text(const CafInfoEntry& entry) {
    return is_valid_utf8(entry.key) ? entry.key : std::string("[invalid key]");
}

std::string value_text(const CafInfoEntry& entry) {
    if (!is_valid_utf8(entry.value)) return "[invalid UTF-8]";
    return media_io::cut_characters(entry.value, media_io::max_raw_value_characters);
}

JsonValue raw_entry(const CafInfoEntry& entry, const std::string& key, bool read_only) {
    JsonValue raw = JsonValue::object();
    raw["key"] = key;
    // The placeholder replaces only the value. The size below is still the stored byte count, so
    // it can differ from the length of the text shown.
    raw["value"] =
        is_private_caf_key(key) ? std::string("[private CAF value retained]") : value_text(entry);
    raw["size"] = static_cast<std::uint64_t>(entry.value.size());
    raw["readOnly"] = read_only;
    return raw;
}

JsonValue custom_entry(const CafInfoEntry& entry, const std::string& key, bool read_only) {
    const bool utf8 = is_valid_utf8(entry.value);
    const std::vector<std::string> values =
        utf8 ? split_caf_values(entry.value, true) : std::vector<std::string>{};
    JsonValue custom = JsonValue::object();
    custom["key"] = key;
    custom["value"] = value_text(entry);
    custom["values"] = media_io::report_value_list(values);
    // The UTF-8 test comes before parse_edit_values because a broken value has an empty list here,
    // which says nothing about the stored bytes.
    custom["readOnly"] =
        read_only || !utf8 || !edit_rules::parse_edit_values(media_io::string_array(values));
    return custom;
}

EntryMembers entry_members(const CafLayout& layout) {
    EntryMembers members;
    for (const CafInfoEntry& entry : layout.info_entries) {
        // Counts the entries looked at, so custom may hold fewer than raw, and entries past the
        // limit appear in neither. field_members still searches them all.
        if (members.raw.size() >= media_io::max_raw_entries) break;
        const std::string key = key_text(entry);
        const bool read_only = layout.read_only || !check_caf_custom_name(key);
        members.raw.push_back(raw_entry(entry, key, read_only));
        if (!is_reserved_caf_key(key) && !is_private_caf_key(key)) {
            members.custom.push_back(custom_entry(entry, key, read_only));
        }
    }
    return members;
}

}  // namespace

JsonValue caf_report(const CafLayout& layout) {
    JsonValue warnings = media_io::string_array(layout.warnings);
    FieldMembers fields = field_members(layout, warnings);
    EntryMembers entries = entry_members(layout);

    JsonValue report = JsonValue::object();
    report["ok"] = true;
    report["format"] = "Caf";
    report["tagType"] = "CafInfo";
    report["fields"] = std::move(fields.fields);
    report["multiple"] = std::move(fields.multiple);
    report["writableFields"] = std::move(fields.writable);
    report["multiWritableFields"] = std::move(fields.multi_writable);
    report["customNameStyle"] = "caf";
    report["reservedCustomNames"] = media_io::string_array(caf_reserved_keys);
    report["custom"] = std::move(entries.custom);
    report["customWritable"] = !layout.read_only;
    report["customMultiple"] = true;
    report["artwork"] = JsonValue::array();
    report["artworkWritable"] = false;
    report["artworkWarning"] =
        "CAF has no standard embedded-picture field. Other chunks remain preserved.";
    report["raw"] = std::move(entries.raw);
    report["warnings"] = std::move(warnings);
    report["sourceReadOnly"] = layout.read_only;
    report["valueSeparator"] = ",";
    return report;
}

}  // namespace kelu::containers
