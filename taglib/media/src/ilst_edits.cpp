/*
 * Builds the new atom list by changing a working copy of the atoms passed in. Fields, value lists,
 * custom items and artwork are applied to that copy in turn, and the first failure returns its
 * error instead of a list. Whether a field or value list asks for a change is judged against a
 * snapshot taken before the first step, while the writability checks and the custom items look at
 * the copy as earlier steps left it. Replacing a field erases its atoms and appends the new one,
 * so the order of the steps also decides the order of the atoms.
 */
#include "ilst_edits.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>

#include "ilst_artwork_edits.hpp"
#include "ilst_keys.hpp"
#include "ilst_numbers.hpp"
#include "ilst_report.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"
#include "media_fields.hpp"

namespace kelu::media {
namespace {

constexpr std::array<std::string_view, 3> special_members = {"__values", "__custom", "__artwork"};
constexpr std::string_view invalid_field_text = "Invalid metadata field";
constexpr std::string_view unsupported_field_text = " has unsupported data; original preserved";
constexpr std::string_view unsupported_list_text = "Multiple-value field contains unsupported data";
constexpr std::string_view duplicate_custom_text = "Duplicate MP4 custom identity";
constexpr std::uint32_t utf8_type = 1;

// The request and the list as read, which every field is compared with.
struct EditContext {
    // Refers to the caller's request without copying it, so a context may be used only while that
    // value lives.
    const JsonValue& edits;
    const JsonValue* lists;   // "__values", or none
    const JsonValue* custom;  // "__custom", or none
    // Built from the atoms passed in, so a value list is compared with what was stored and not
    // with what the field edits have just written.
    ItemTag as_read;
    JsonValue fields;  // the "fields" of the list as read
};

std::vector<Mp4Data> utf8_entries(const std::vector<std::string>& values) {
    std::vector<Mp4Data> entries;
    entries.reserve(values.size());
    for (const std::string& value : values) entries.push_back(make_mp4_data(utf8_type, value));
    return entries;
}

// Every atom of the item gives way to `atom`, appended when there is one.
void replace_item_atoms(std::vector<IlstAtom>& atoms, ItemKey item, std::optional<IlstAtom> atom) {
    // Erasing has to come before appending: the new atom stands for the same item and would
    // otherwise be removed with the old ones.
    std::erase_if(atoms,
                  [item](const IlstAtom& stored) { return mp4_atom_holds_item(stored, item); });
    if (atom) atoms.push_back(std::move(*atom));
}

// The atom a field's texts go into, under the item's own identity; none
// for no texts.
std::optional<IlstAtom> text_atom(ItemKey item, const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    // The table's first identity for the item is taken, so a genre stored as "gnre" comes back as
    // "©gen". The item must have a row in the key table, because the lookup result is used without
    // a test.
    return IlstAtom{mp4_ident_of_text(*mp4_ident_of_item(item)), utf8_entries(values)};
}

Status apply_field_edit(std::vector<IlstAtom>& working, const MediaFieldRow& row,
                        const JsonValue& value, const JsonValue& fields) {
    if (!value.is_string()) return fail("Fields must be strings");
    // An unchanged value returns before its length, number format or writability is looked at, so
    // a client can send back what it read even where a new value would be refused.
    if (value == json_member(fields, row.field)) return {};
    KELU_TRY_ASSIGN(const std::string_view text, edit_rules::field_edit_text(value));
    // Numeric texts skip the length limit because leading zeros may make them any length; their
    // own parser bounds the value instead.
    const bool numeric = is_mp4_numeric_field(row.field);
    // A longer text would leave an atom that no later edit could replace.
    if (!numeric && count_code_points(text) > edit_rules::max_value_characters)
        return fail(std::string(invalid_field_text));
    const ItemKey item = field_item(row, MediaTagKind::Mp4Ilst);
    // The first argument is false because an equal value has already returned above, which leaves
    // writability to decide.
    KELU_TRY(
        edit_rules::change_to_make(false, mp4_field_is_writable(working, row.field, item),
                                   std::string(row.field) + std::string(unsupported_field_text)));
    // Empty text removes the item. Testing this first also keeps empty text away from the number
    // parser, which would reject it.
    if (text.empty()) {
        replace_item_atoms(working, item, std::nullopt);
    } else if (numeric) {
        // For the track field, "3/12" becomes one "trkn" atom with number 3 and total 12, which
        // replaces whatever held the track number before.
        KELU_TRY_ASSIGN(IlstAtom atom, mp4_numeric_atom(row.field, text));
        replace_item_atoms(working, item, std::move(atom));
    } else {
        replace_item_atoms(working, item, text_atom(item, {std::string(text)}));
    }
    return {};
}

Status apply_field_edits(std::vector<IlstAtom>& working, const EditContext& context) {
    // Walking the table and not the request makes the atom order and the first error independent
    // of the order of the request's members.
    for (const MediaFieldRow& row : media_field_table) {
        // A field that is also named in "__values" is left to the list step, and its top-level
        // value is not even checked.
        if (context.lists && find_json_member(*context.lists, row.field)) continue;
        if (const JsonValue* value = find_json_member(context.edits, row.field))
            KELU_TRY(apply_field_edit(working, row, *value, context.fields));
    }
    return {};
}

const MediaFieldRow& field_row(std::string_view field) {
    // The search result is dereferenced directly, so the field must be in the table; the caller
    // first checks that it is a multiple-value key.
    return *std::ranges::find(media_field_table, field, &MediaFieldRow::field);
}

// A list that repeats the texts the report shows for the field (every atom
// of its item, in order) changes nothing.
Status apply_value_list_edits(std::vector<IlstAtom>& working, const EditContext& context) {
    if (!context.lists) return {};
    for (const auto& [field, value] : context.lists->items()) {
        if (!media_io::is_multi_value_field_key(field)) return fail("Unknown multiple-value field");
        KELU_TRY_ASSIGN(const std::vector<std::string> values,
                        edit_rules::parse_edit_values(value));
        const ItemKey item = field_item(field_row(field), MediaTagKind::Mp4Ilst);
        KELU_TRY_ASSIGN(const bool change,
                        edit_rules::change_to_make(item_texts(context.as_read, item) == values,
                                                   mp4_field_is_writable(working, field, item),
                                                   unsupported_list_text));
        // With no values, text_atom gives no atom and the item is simply removed.
        if (change) replace_item_atoms(working, item, text_atom(item, values));
    }
    return {};
}

// The texts of every atom of a custom identity, in order; an atom that an
// edit could not write back fails with mp4_atom_text_values' text.
Result<std::vector<std::string>> custom_texts(const std::vector<IlstAtom>& atoms,
                                              std::string_view ident_text) {
    std::vector<std::string> texts;
    for (const IlstAtom& atom : atoms) {
        // The formatted identities are compared byte for byte, unlike the key table's lookup,
        // which ignores ASCII case.
        if (!atom.ident.freeform() || format_atom_ident(atom.ident) != ident_text) continue;
        // One unreadable atom of this identity fails the edit before any comparison, so its data
        // is not overwritten.
        KELU_TRY_ASSIGN(std::vector<std::string> stored, mp4_atom_text_values(atom));
        texts.insert(texts.end(), stored.begin(), stored.end());
    }
    return texts;
}

Status apply_custom_edits(std::vector<IlstAtom>& working, const JsonValue* custom) {
    if (!custom) return {};
    KELU_TRY(edit_rules::check_custom_edit_count(*custom));
    std::set<std::string> edited;
    for (const auto& [name, value] : custom->items()) {
        KELU_TRY_ASSIGN(const Mp4Ident ident, parse_mp4_custom_name(name));
        const std::string ident_text = format_atom_ident(ident);
        // Duplicates are found on the parsed identity, not on the member name: a plain name and
        // its full freeform spelling in the standard namespace count as the same item.
        if (!edited.insert(ident_text).second) return fail(std::string(duplicate_custom_text));
        KELU_TRY_ASSIGN(const std::vector<std::string> values,
                        edit_rules::parse_edit_values(value));
        KELU_TRY_ASSIGN(const std::vector<std::string> stored, custom_texts(working, ident_text));
        // Equal lists leave the atoms in place and in order. An identity with no atoms reads as an
        // empty list, so an empty list for it changes nothing.
        if (stored != values) set_ilst_atom(working, ident, utf8_entries(values));
    }
    return {};
}

}  // namespace

Result<std::vector<IlstAtom>> apply_mp4_edits(const std::vector<IlstAtom>& atoms,
                                              const JsonValue& edits) {
    KELU_TRY(media_io::require_edit_object(edits));
    KELU_TRY(edit_rules::check_edit_member_names(edits, special_members));
    ItemTag as_read = mp4_item_tag(atoms);
    // Has to run before as_read is moved into the context below.
    JsonValue fields = collect_tag_fields(&as_read);
    KELU_TRY_ASSIGN(const JsonValue* const lists,
                    edit_rules::edit_object_lookup(edits, "__values"));
    KELU_TRY_ASSIGN(const JsonValue* const custom,
                    edit_rules::edit_object_lookup(edits, "__custom"));
    const EditContext context{edits, lists, custom, std::move(as_read), std::move(fields)};

    // All steps change this copy, so the caller's atoms stay as they were whether the request
    // succeeds or fails.
    std::vector<IlstAtom> working = atoms;
    KELU_TRY(apply_field_edits(working, context));
    KELU_TRY(apply_value_list_edits(working, context));
    KELU_TRY(apply_custom_edits(working, context.custom));
    KELU_TRY(apply_mp4_artwork_edits(working, edits));
    return working;
}

}  // namespace kelu::media
