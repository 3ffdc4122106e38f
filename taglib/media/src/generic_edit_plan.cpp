/*
 * Turns the members of an edit object into a plan: a copy of the primary tag as it should stand
 * afterwards, and the picture list when that changes. Plain fields go first, then the value lists,
 * then the pictures, all on the copy, so a refusal at any step leaves the caller's tag as it was.
 * Values equal to the stored ones are passed over, which keeps their items untouched. The same
 * field writer also carries a tag's texts over to another kind of tag, where a refusal drops a
 * text instead of ending the work.
 */
#include "generic_edit_plan.hpp"

#include <algorithm>
#include <string>

#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "media_fields.hpp"
#include "native_keys.hpp"

namespace kelu::media {
namespace {

const MediaFieldRow* find_field_row(std::string_view field) {
    const auto row = std::ranges::find(media_field_table, field, &MediaFieldRow::field);
    return row == media_field_table.end() ? nullptr : &*row;
}

// An absent object and an empty one count alike, so an empty "__values" or "__custom" is accepted
// for every kind of tag.
bool has_members(const JsonValue* object) {
    return object != nullptr && !object->empty();
}

// Only Vorbis comments take value lists and custom comments.
Status check_kind_takes(const ItemTag& primary, const JsonValue* lists, const JsonValue* custom) {
    if (primary.kind == MediaTagKind::VorbisComments) return {};
    if (has_members(lists)) return fail("Multiple-value editing unavailable for this container");
    if (has_members(custom)) return fail("Custom editing unavailable for this container");
    return {};
}

// A field's new text replaces every item of its item and of its companion:
// the year of a date, the total of a track or disc number. A track or disc
// text holds the number before its first "/" and the total after it.
Status apply_field_text(ItemTag& tag, const MediaFieldRow& row, std::string_view text) {
    // The old items go before the check for a native key, so an empty text clears a field even
    // where the format could not write it.
    const ItemKey item = field_item(row, tag.kind);
    remove_items(tag, item);
    if (!row.companion.empty()) remove_items(tag, row.companion);
    if (text.empty()) return {};
    const bool numbered = row.field == "track" || row.field == "disc";
    // "3/12" gives the item "3" and its companion "12"; a plain "3" leaves the old total removed.
    // Other fields keep their slashes, so the title "AC/DC" stays one text.
    const std::size_t slash = numbered ? text.find('/') : std::string_view::npos;
    if (!has_native_key(tag.kind, item))
        return fail(std::string(row.field) + " is not writable in this format");
    tag.items.push_back({item, std::string(text.substr(0, slash))});
    if (slash == std::string_view::npos) return {};
    // The number is already in the tag when this fails; tag_from_values relies on that to keep a
    // number whose total is refused.
    if (!has_native_key(tag.kind, row.companion)) return fail("Track total is not writable");
    tag.items.push_back({row.companion, std::string(text.substr(slash + 1))});
    return {};
}

// A field named in "__values" is left to its list, whatever its member holds.
Status plan_fields(ItemTag& tag, const JsonValue& edits, const JsonValue* lists,
                   const JsonValue& before) {
    for (const MediaFieldRow& row : media_field_table) {
        if (lists && find_json_member(*lists, row.field)) continue;
        const JsonValue* member = find_json_member(edits, row.field);
        if (!member) continue;
        // `before` must hold a string under the name of each field that is edited here.
        const std::string& stored = json_member(before, row.field).get_ref<const std::string&>();
        KELU_TRY_ASSIGN(const std::optional<std::string_view> text,
                        edit_rules::changed_field_edit_text(*member, stored));
        // Without a changed text the items stay as they are; writing it anyway would replace
        // several values with a single one.
        if (text) KELU_TRY(apply_field_text(tag, row, *text));
    }
    return {};
}

Status plan_value_lists(ItemTag& tag, const JsonValue* lists) {
    if (!lists) return {};
    for (const auto& [name, value] : lists->items()) {
        // A name has to pass both tests: being a multi-value key and having a row in the field
        // table.
        const MediaFieldRow* row =
            media_io::is_multi_value_field_key(name) ? find_field_row(name) : nullptr;
        if (!row) return fail("Unknown multiple-value field");
        KELU_TRY_ASSIGN(const std::vector<std::string> values,
                        edit_rules::parse_edit_values(value));
        const ItemKey item = field_item(*row, tag.kind);
        // The order counts, so the same values in another order are written anew. An equal list
        // also skips the check for a native key below.
        if (values == item_texts(tag, item)) continue;
        // Unlike a plain field text, a list leaves the companion's items alone. An empty list ends
        // here, as a removal.
        remove_items(tag, item);
        if (!values.empty() && !has_native_key(tag.kind, item))
            return fail("Multiple-value field is unavailable");
        for (const std::string& text : values) tag.items.push_back({item, text});
    }
    return {};
}

Result<PlannedPicture> planned_picture(const ItemTag& tag, const JsonValue& element,
                                       const JsonValue& current) {
    // The index found in `current` is used on the tag's pictures, so `current` must be built from
    // this same tag, entry for picture.
    if (const std::optional<std::size_t> kept = edit_rules::kept_artwork_source(element, current))
        return PlannedPicture{tag.pictures[*kept], kept};
    KELU_TRY_ASSIGN(edit_rules::ArtworkEdit edit, edit_rules::parse_artwork_edit(element));
    return PlannedPicture{
        {std::move(edit.mime), edit.type, std::move(edit.description), std::move(edit.data)},
        std::nullopt};
}

// Each element repeats a current entry (that picture is kept as stored) or
// describes a new picture. The whole list's data, kept pictures included, is
// held to the bound a report of the file will hold it to.
Result<std::optional<std::vector<PlannedPicture>>> plan_pictures(const ItemTag& tag,
                                                                 const JsonValue& edits) {
    const JsonValue* requested = find_json_member(edits, "__artwork");
    // No plan means the pictures stay; a plan with an empty list would remove them all.
    if (!requested) return std::nullopt;
    if (!requested->is_array()) return fail(std::string(edit_rules::artwork_not_array_text));
    const JsonValue current = tag_artwork_entries(&tag);
    // This comes before the count and size checks, so sending back the list the file already has
    // is not refused by those bounds.
    if (edit_rules::artwork_list_unchanged(*requested, current)) return std::nullopt;
    KELU_TRY(edit_rules::check_artwork_edit_count(*requested));
    std::vector<PlannedPicture> pictures;
    std::uint64_t bytes = 0;
    for (const JsonValue& element : *requested) {
        KELU_TRY_ASSIGN(PlannedPicture picture, planned_picture(tag, element, current));
        bytes += picture.picture.data.size();
        // Checked after each element, so a list that is too large stops before its remaining
        // pictures are parsed.
        if (bytes > edit_rules::max_artwork_edit_bytes)
            return fail(std::string(edit_rules::artwork_edit_bounds_text));
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace

// Joins the values with line feeds and skips empty ones: "a", "", "b" become "a\nb", with no blank
// line between.
std::string one_text_of(std::span<const std::string> values) {
    std::string text;
    for (const std::string& value : values) {
        if (value.empty()) continue;
        if (!text.empty()) text += '\n';
        text += value;
    }
    return text;
}

// The object check has to come first, as the name check goes through the members.
Status check_generic_edit_members(const JsonValue& edits) {
    KELU_TRY(media_io::require_edit_object(edits));
    return edit_rules::check_edit_member_names(edits, generic_special_members);
}

Result<GenericEditPlan> plan_generic_edits(const ItemTag& primary, const JsonValue& edits) {
    return plan_generic_edits(primary, edits, collect_tag_fields(&primary));
}

// `before` decides only which plain field texts count as changed; value lists and pictures are
// compared with the tag itself. "__custom" is tested against the kind of tag here but does not
// enter the plan.
Result<GenericEditPlan> plan_generic_edits(const ItemTag& primary, const JsonValue& edits,
                                           const JsonValue& before) {
    KELU_TRY_ASSIGN(const JsonValue* const lists,
                    edit_rules::edit_object_lookup(edits, "__values"));
    KELU_TRY_ASSIGN(const JsonValue* const custom,
                    edit_rules::edit_object_lookup(edits, "__custom"));
    KELU_TRY(check_kind_takes(primary, lists, custom));
    GenericEditPlan plan{primary, std::nullopt};
    KELU_TRY(plan_fields(plan.edited, edits, lists, before));
    KELU_TRY(plan_value_lists(plan.edited, lists));
    // Planned from `primary`, whose pictures the kept indexes refer to.
    KELU_TRY_ASSIGN(plan.pictures, plan_pictures(primary, edits));
    // Brings the edited tag in line with the plan, while the plan's own list still tells which
    // pictures were kept and from where.
    if (plan.pictures) {
        plan.edited.pictures.clear();
        for (const PlannedPicture& picture : *plan.pictures)
            plan.edited.pictures.push_back(picture.picture);
    }
    return plan;
}

// Only field texts are carried over: the new tag starts empty, and the source's pictures are not
// added to it.
ItemTag tag_from_values(MediaTagKind kind, const ItemTag& source) {
    const JsonValue fields = collect_tag_fields(&source);
    ItemTag tag{kind, {}, {}};
    for (const MediaFieldRow& row : media_field_table) {
        const ItemKey item = field_item(row, kind);
        const std::vector<std::string> values = item_texts(source, field_item(row, source.kind));
        // A refusal leaves the field out, or only its total when that is refused.
        if (holds_one_text(kind, item)) {
            (void)apply_field_text(tag, row, one_text_of(values));
            continue;
        }
        (void)apply_field_text(tag, row,
                               json_member(fields, row.field).get_ref<const std::string&>());
        // The refusal above was discarded, so without this test the further values would enter a
        // tag that has no key for them.
        if (!has_native_key(kind, item)) continue;
        // The field text written above stands for the first value, so the loop starts at the
        // second: "A", "", "B" adds just "B" here.
        for (std::size_t i = 1; i < values.size(); ++i) {
            if (!values[i].empty()) tag.items.push_back({item, values[i]});
        }
    }
    return tag;
}

// Both tags must be of the same kind, since the item keys are looked up with that of `before`.
// Repeats are not filtered: a key reached both as a field's item and as a companion is listed
// twice.
std::vector<ItemKey> changed_field_items(const ItemTag& before, const ItemTag& after) {
    std::vector<ItemKey> changed;
    const auto compare = [&](ItemKey item) {
        // A row without a companion passes an empty key, which is skipped.
        if (!item.empty() && item_texts(before, item) != item_texts(after, item))
            changed.push_back(item);
    };
    for (const MediaFieldRow& row : media_field_table) {
        compare(field_item(row, before.kind));
        compare(row.companion);
    }
    return changed;
}

}  // namespace kelu::media
