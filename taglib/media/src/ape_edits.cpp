#include "ape_edits.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ape_artwork_edits.hpp"
#include "ape_keys.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"

namespace kelu::media {
namespace {

constexpr std::array<std::string_view, 3> special_members = {"__values", "__custom", "__artwork"};

// A field's new value and the stored value it is compared with.
struct FieldRequest {
    std::string value;
    std::string stored;
};

bool is_text_item(const ApeTagItem* item) {
    return item != nullptr && item->kind == ApeItemKind::Text;
}

// Whether an item under a key may be replaced: the tag is writable and the
// item, when there is one, a writable text item.
bool replaceable(const ApeTagItems& tag, const ApeTagItem* item) {
    return !tag.read_only &&
           (item == nullptr || (item->kind == ApeItemKind::Text && !item->read_only));
}

// A "__values" list is compared with the whole stored text value; a
// top-level text with the first value of a text or locator item, which is
// what the report shows as the field. None when the request leaves the field
// alone.
Result<std::optional<FieldRequest>> field_request(const JsonValue& edits, const JsonValue* lists,
                                                  std::string_view field, const ApeTagItem* item) {
    if (const JsonValue* list = lists ? find_json_member(*lists, field) : nullptr) {
        if (!media_io::is_multi_value_field_key(field))
            return fail("Multiple-value editing unavailable for this field");
        KELU_TRY_ASSIGN(const std::vector<std::string> values,
                        edit_rules::parse_edit_values(*list));
        return FieldRequest{join_ape_values(values),
                            is_text_item(item) ? item->value : std::string()};
    }
    const JsonValue* member = find_json_member(edits, field);
    if (!member) return std::nullopt;
    KELU_TRY_ASSIGN(const std::string_view text, edit_rules::field_edit_text(*member));
    const bool shown = item != nullptr && item->kind != ApeItemKind::Binary;
    return FieldRequest{std::string(text),
                        shown ? split_ape_values(item->value).front() : std::string()};
}

Result<bool> apply_field_edits(ApeTagItems& tag, const JsonValue& edits, const JsonValue* lists) {
    bool changed = false;
    for (const auto& [field, key] : ape_field_keys) {
        const ApeTagItem* item = find_ape_item(tag, key);
        KELU_TRY_ASSIGN(const std::optional<FieldRequest> request,
                        field_request(edits, lists, field, item));
        if (!request) continue;
        KELU_TRY_ASSIGN(
            const bool change,
            edit_rules::change_to_make(request->value == request->stored, replaceable(tag, item),
                                       std::string(field) + " is read-only"));
        if (!change) continue;
        remove_ape_items(tag, key);
        if (!request->value.empty()) {
            insert_ape_item(tag, {std::string(key), ApeItemKind::Text, request->value, false});
        }
        changed = true;
    }
    return changed;
}

// One custom member: the item it asks for, checked as every new item is.
Result<ApeTagItem> custom_item(std::string_view name, const JsonValue& value,
                               std::unordered_set<std::string>& names) {
    KELU_TRY(edit_rules::check_custom_name(name));
    if (!names.insert(ascii_lowercase(name)).second || is_modelled_or_reserved_ape_key(name)) {
        return fail("Duplicate/reserved custom name; use its dedicated field");
    }
    KELU_TRY_ASSIGN(const std::vector<std::string> values, edit_rules::parse_edit_values(value));
    ApeTagItem item{std::string(name), ApeItemKind::Text, join_ape_values(values), false};
    KELU_TRY(check_ape_item_key(item.key));
    return item;
}

// The stored item is compared before its flags are looked at, so that values
// sent back unchanged pass on a read-only tag or item.
Result<bool> apply_custom_edits(ApeTagItems& tag, const JsonValue* custom) {
    if (!custom) return false;
    KELU_TRY(edit_rules::check_custom_edit_count(*custom));
    bool changed = false;
    std::unordered_set<std::string> names;
    for (const auto& [name, value] : custom->items()) {
        KELU_TRY_ASSIGN(ApeTagItem wanted, custom_item(name, value, names));
        const ApeTagItem* item = find_ape_item(tag, name);
        const bool unchanged =
            item ? is_text_item(item) && item->value == wanted.value : wanted.value.empty();
        KELU_TRY_ASSIGN(const bool change,
                        edit_rules::change_to_make(unchanged, replaceable(tag, item),
                                                   "Custom item is read-only or non-text"));
        if (!change) continue;
        remove_ape_items(tag, name);
        if (!wanted.value.empty()) insert_ape_item(tag, std::move(wanted));
        changed = true;
    }
    return changed;
}

}  // namespace

bool has_unknown_multi_value_field(const JsonValue& values) {
    for (const auto& [name, value] : values.items()) {
        if (!media_io::is_multi_value_field_key(name)) return true;
    }
    return false;
}

Result<bool> apply_ape_edits(ApeTagItems& tag, const JsonValue& edits) {
    KELU_TRY(media_io::require_edit_object(edits));
    KELU_TRY(edit_rules::check_edit_member_names(edits, special_members));
    KELU_TRY_ASSIGN(const JsonValue* const lists,
                    edit_rules::edit_object_lookup(edits, "__values"));
    KELU_TRY_ASSIGN(const JsonValue* const custom,
                    edit_rules::edit_object_lookup(edits, "__custom"));

    KELU_TRY_ASSIGN(const bool fields_changed, apply_field_edits(tag, edits, lists));
    if (lists && has_unknown_multi_value_field(*lists)) return fail("Unknown multiple-value field");
    KELU_TRY_ASSIGN(const bool custom_changed, apply_custom_edits(tag, custom));
    KELU_TRY_ASSIGN(const bool artwork_changed, apply_ape_artwork_edits(tag, edits));
    return fields_changed || custom_changed || artwork_changed;
}

}  // namespace kelu::media
