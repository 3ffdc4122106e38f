/*
 * Decides whether an edit request would alter a report, checking its values on the way. The
 * exported loop hands each member to one dispatcher, which compares it directly or passes the two
 * nested objects to helpers that loop over their own entries. A failed check returns at once
 * through the Result, while a difference is only gathered in a flag, so a malformed member still
 * fails the request after an earlier real change. Neither JSON value is modified and no state is
 * kept between calls.
 */
#include "id3_container_edits.hpp"

#include <string>

#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/report_pieces.hpp"

namespace kelu::containers {
namespace {

Result<bool> value_lists_change(const JsonValue& lists, const JsonValue& report,
                                const Id3EditTexts& texts) {
    bool changed = false;
    for (const auto& [key, list] : lists.items()) {
        // The list's form is checked before its key, so a malformed list under an unknown key
        // reports the list's error.
        KELU_TRY(edit_rules::parse_edit_values(list));
        if (!media_io::is_multi_value_field_key(key))
            return fail(std::string(texts.unknown_value_field));
        // An empty list for a key without a "multiple" entry is compared with null and counts as a
        // change.
        changed |= !json_equal(list, json_member(json_member(report, "multiple"), key));
    }
    return changed;
}

// Names are compared byte for byte, so "mood" does not match an entry "Mood". The search goes on
// past an entry of the right name with other values, since a later one may still match.
bool custom_entry_holds(const JsonValue& report, std::string_view name, const JsonValue& list) {
    const JsonValue& custom = json_member(report, "custom");
    if (!custom.is_array()) return false;
    for (const JsonValue& entry : custom) {
        const JsonValue& key = json_member(entry, "key");
        if (key.is_string() && key.get_ref<const std::string&>() == name &&
            json_equal(json_member(entry, "values"), list)) {
            return true;
        }
    }
    return false;
}

Result<bool> custom_lists_change(const JsonValue& lists, const JsonValue& report) {
    bool changed = false;
    for (const auto& [name, list] : lists.items()) {
        KELU_TRY(edit_rules::parse_edit_values(list));
        KELU_TRY(edit_rules::check_custom_name(name));
        changed |= !custom_entry_holds(report, name, list);
    }
    return changed;
}

Result<bool> list_member_changes(const JsonValue& value, const JsonValue& shown,
                                 std::string_view not_a_list) {
    if (!value.is_array()) return fail(std::string(not_a_list));
    return !json_equal(value, shown);
}

Result<bool> member_changes(const std::string& name, const JsonValue& value,
                            const JsonValue& report, const Id3EditTexts& texts) {
    if (name == "__lyrics") {
        return list_member_changes(value, json_member(report, "lyrics"),
                                   "Lyrics edits must be an array");
    }
    if (name == "__chapters") {
        return list_member_changes(value, json_member(report, "chapters"),
                                   "Chapter edits must be an array");
    }
    if (name == "__values" || name == "__custom") {
        if (!value.is_object()) return fail("Value edits must be objects");
        return name == "__values" ? value_lists_change(value, report, texts)
                                  : custom_lists_change(value, report);
    }
    if (name == "__artwork") return !json_equal(value, json_member(report, "artwork"));
    // The value is not looked at: even null or false asks for the repair.
    if (name == "__chapterRepair") return true;
    const JsonValue* current = find_json_member(json_member(report, "fields"), name);
    // The null test must come first, as the comparison below dereferences the pointer.
    if (!current || !value.is_string()) return fail(std::string(texts.invalid_field));
    return !json_equal(value, *current);
}

}  // namespace

Result<bool> id3_edits_change_report(const JsonValue& edits, const JsonValue& report,
                                     const Id3EditTexts& texts) {
    bool changed = false;
    for (const auto& [name, value] : edits.items()) {
        KELU_TRY_ASSIGN(const bool member_changed, member_changes(name, value, report, texts));
        changed |= member_changed;
    }
    return changed;
}

}  // namespace kelu::containers
