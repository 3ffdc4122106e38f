/*
 * Turns an APE item list into the JSON report and bounds the size of its embedded pictures. One
 * pass over the field table collects the values, warnings and writable names together; separate
 * passes over the items give the custom and raw lists, and the whole is then assembled member by
 * member. The tag is only read. What counts as editable combines the tag's flag, the item's flag
 * and kind, and the shared edit rules. The picture bound is not checked while the report is built,
 * so a caller that wants it must call it separately.
 */
#include "ape_report.hpp"

#include <string>
#include <vector>

#include "ape_artwork.hpp"
#include "ape_keys.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/media_io/report_pieces.hpp"

namespace kelu::media {
namespace {

// 16 x 1024 x 1024 bytes; a total of exactly this much still passes.
constexpr std::uint64_t max_inspected_artwork_bytes = 16777216;
constexpr std::string_view opaque_value_text = "[binary/locator]";
constexpr std::string_view multiple_values_text =
    "multiple values; changing this field replaces them";

// The shown values of a text or locator item; none for a binary item.
std::vector<std::string> item_values(const ApeTagItem& item) {
    if (item.kind == ApeItemKind::Binary) return {};
    return split_ape_values(item.value);
}

// Whether an edit could send the values back as they stand.
bool values_editable(const std::vector<std::string>& values) {
    // Builds the array an edit would carry and runs the edit parser on it, so the rule is the
    // parser's own and not a second copy of it.
    return edit_rules::parse_edit_values(media_io::string_array(values)).has_value();
}

// The value goes in unsplit, so for several values the cut applies to the joined text and not to
// each value.
std::string shown_value(const ApeTagItem& item) {
    if (item.kind != ApeItemKind::Text) return std::string(opaque_value_text);
    return media_io::cut_characters(item.value, media_io::max_raw_value_characters);
}

// A locator item fails here although its values are listed, because only text items may be edited.
bool custom_entry_editable(const ApeTagItems& tag, const ApeTagItem& item) {
    return !tag.read_only && item.kind == ApeItemKind::Text && !item.read_only &&
           edit_rules::check_custom_name(item.key) && values_editable(item_values(item));
}

// The members the field table gives the report.
struct FieldMembers {
    JsonValue fields = JsonValue::object();
    JsonValue multiple = JsonValue::object();
    JsonValue warnings = JsonValue::array();
    JsonValue writable = JsonValue::array();
    JsonValue multi_writable = JsonValue::array();
};

// Walks the table and not the items, so every modelled field gets an entry in `fields` and
// `multiple`, even when the tag has no item for it.
FieldMembers field_members(const ApeTagItems& tag) {
    FieldMembers members;
    for (const auto& [field, key] : ape_field_keys) {
        const std::string name(field);
        const ApeTagItem* item = find_ape_item(tag, key);
        const std::vector<std::string> values =
            item ? item_values(*item) : std::vector<std::string>();
        // An item "Artist" holding A, NUL, B shows "A" here, both values in `multiple`, and a
        // warning. A binary item has no values and looks like a missing one, but the test below
        // still keeps it from being writable.
        members.fields[name] = values.empty() ? std::string() : values.front();
        members.multiple[name] = media_io::string_array(values);
        if (values.size() > 1)
            members.warnings.push_back(media_io::field_warning(field, multiple_values_text));
        // A missing item is writable because an edit can add it. Only the first item under the key
        // is looked at, the one find_ape_item returns.
        const bool writable =
            !tag.read_only && (!item || (item->kind == ApeItemKind::Text && !item->read_only));
        if (!writable) continue;
        members.writable.push_back(name);
        // A missing item passes without asking the parser about an empty list. For a present one
        // the stored values must parse, so a field can be writable singly and yet not as a list.
        if (media_io::is_multi_value_field_key(field) && (!item || values_editable(values))) {
            members.multi_writable.push_back(name);
        }
    }
    return members;
}

JsonValue artwork_list(const ApeTagItems& tag) {
    JsonValue list = JsonValue::array();
    for (ApeArtworkRecord& record : ape_artwork_entries(tag))
        list.push_back(std::move(record.entry));
    return list;
}

}  // namespace

Status check_ape_artwork_bounds(const ApeTagItems& tag) {
    std::uint64_t total = 0;
    for (const ApeTagItem& item : tag.items) {
        // Only binary items count: a text item under a picture key adds nothing to the total.
        if (item.kind == ApeItemKind::Binary && cover_art_type(item.key))
            total += item.value.size();
    }
    if (total > max_inspected_artwork_bytes)
        return fail("Artwork exceeds 16 MiB inspection bounds");
    return {};
}

JsonValue ape_custom_entries(const ApeTagItems& tag) {
    JsonValue list = JsonValue::array();
    for (const ApeTagItem& item : tag.items) {
        // Tests the entries listed so far, before the reserved-key filter, so skipped items do not
        // use up the limit.
        if (list.size() >= media_io::max_custom_report_entries) break;
        if (is_modelled_or_reserved_ape_key(item.key)) continue;
        JsonValue entry = JsonValue::object();
        entry["key"] = item.key;
        entry["value"] = shown_value(item);
        entry["values"] = media_io::report_value_list(item_values(item));
        // Stricter than the raw list's flag, which repeats the item's own: here a read-only tag, a
        // refused name or unparsable values also make the entry read-only.
        entry["readOnly"] = !custom_entry_editable(tag, item);
        list.push_back(std::move(entry));
    }
    return list;
}

JsonValue ape_raw_entries(const ApeTagItems& tag) {
    JsonValue list = JsonValue::array();
    for (const ApeTagItem& item : tag.items) {
        if (list.size() >= media_io::max_raw_entries) break;
        JsonValue entry = JsonValue::object();
        entry["key"] = item.key;
        entry["value"] = shown_value(item);
        entry["readOnly"] = item.read_only;
        list.push_back(std::move(entry));
    }
    return list;
}

JsonValue ape_tag_report(const ApeTagItems& tag, std::string_view format) {
    // Collected first because its parts land in different places below; each is moved out once, so
    // `members` must not be read again after that.
    FieldMembers members = field_members(tag);
    JsonValue report = JsonValue::object();
    report["customNameStyle"] = "ape";
    report["reservedCustomNames"] = media_io::string_array(reserved_ape_custom_names);
    report["custom"] = ape_custom_entries(tag);
    report["customWritable"] = !tag.read_only;
    report["customMultiple"] = true;
    report["multiWritableFields"] = std::move(members.multi_writable);
    report["ok"] = true;
    report["format"] = std::string(format);
    report["tagType"] = "Ape";
    report["fields"] = std::move(members.fields);
    report["multiple"] = std::move(members.multiple);
    report["raw"] = ape_raw_entries(tag);
    report["warnings"] = std::move(members.warnings);
    report["artwork"] = artwork_list(tag);
    report["writableFields"] = std::move(members.writable);
    report["artworkWritable"] = !tag.read_only;
    return report;
}

}  // namespace kelu::media
