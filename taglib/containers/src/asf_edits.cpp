/*
 * Applies a JSON edit request to a parsed ASF header in memory; nothing here touches the stream.
 * The request's member names are checked first, then a report of the unedited layout is taken, and
 * fields, custom names and artwork are applied in that order. Field and artwork edits are compared
 * with that report, so sending back what it shows changes nothing. Text changes end in
 * set_asf_values, which removes a name everywhere before storing its new values, while pictures
 * are removed and appended as attributes.
 */
#include "asf_edits.hpp"

#include <algorithm>
#include <optional>

#include "asf_encoding.hpp"
#include "asf_guids.hpp"
#include "asf_object_lists.hpp"
#include "asf_pictures.hpp"
#include "asf_report.hpp"
#include "asf_values.hpp"
#include "kelu/bytes.hpp"
#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/media_io/report_pieces.hpp"

namespace kelu::containers {
namespace {

// The size compared is that of the encoded bytes, not of the text: 40,000 ASCII letters take at
// least 80,000 bytes in UTF-16 and so go to the library. The length of an extended value is stored
// in 16 bits, so 65535 is the most it can state.
constexpr std::size_t extended_value_limit = 65536;  // a first value this long goes to the library

constexpr std::array<std::string_view, 3> special_members = {"__values", "__custom", "__artwork"};

// The Content Description field a name stands for, if any.
std::optional<std::size_t> content_field_of(const AsfNameMatcher& name) {
    for (std::size_t field = 0; field < asf_content_field_names.size(); ++field) {
        if (name.matches(asf_content_field_names[field])) return field;
    }
    return std::nullopt;
}

// Content Description strings are cleared and attributes erased, but the objects that held them
// stay, even when left empty. The recursion is needed because a Header Extension holds objects of
// its own, with further attribute lists. Without a field, only attributes are removed.
void remove_matching(std::vector<AsfObject>& objects, const AsfNameMatcher& name,
                     std::optional<std::size_t> field) {
    for (AsfObject& object : objects) {
        if (auto* description = std::get_if<AsfContentDescription>(&object.body)) {
            if (field) description->strings[*field].clear();
        } else if (auto* list = std::get_if<AsfAttributeList>(&object.body)) {
            std::erase_if(list->attributes,
                          [&name](const AsfAttribute& a) { return name.matches(a.name); });
        } else if (auto* extension = std::get_if<AsfHeaderExtension>(&object.body)) {
            remove_matching(extension->children, name, field);
        }
    }
}

Status check_edit_members(const JsonValue& edits) {
    for (const auto& [name, value] : edits.items()) {
        if (!media_io::is_modelled_field_key(name) &&
            std::ranges::find(special_members, name) == special_members.end()) {
            return fail("Unknown ASF edit field");
        }
    }
    KELU_TRY_ASSIGN(const JsonValue* const lists,
                    edit_rules::edit_object_lookup(edits, "__values"));
    // Called for its check alone; apply_custom_edits looks the member up again.
    KELU_TRY(edit_rules::edit_object_lookup(edits, "__custom"));
    if (!lists) return {};
    for (const auto& [name, value] : lists->items()) {
        if (!media_io::is_multi_value_field_key(name))
            return fail("Unknown ASF multiple-value field");
    }
    return {};
}

// The new value list a field edit asks for, or none when it asks for nothing
// or repeats what the report shows.
Result<std::optional<std::vector<std::string>>> requested_field_values(const JsonValue& edits,
                                                                       const JsonValue& report,
                                                                       const std::string& key) {
    // A list under "__values" wins over a plain member with the same key, which is then not even
    // checked.
    const JsonValue* lists = find_json_member(edits, "__values");
    if (const JsonValue* list = lists ? find_json_member(*lists, key) : nullptr) {
        KELU_TRY_ASSIGN(std::vector<std::string> values, edit_rules::parse_edit_values(*list));
        return values;
    }
    const JsonValue* value = find_json_member(edits, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return fail("Fields must be strings");
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() > edit_rules::max_field_edit_bytes || contains_nul(text)) {
        return fail("Invalid ASF field");
    }
    // This comes before the value rule, so a shown value that the rule would refuse can still be
    // sent back unchanged.
    if (json_equal(*value, json_member(json_member(report, "fields"), key))) return std::nullopt;
    // An empty string yields an empty list, which deletes the field; no list at all means leave it
    // alone.
    if (text.empty()) return std::vector<std::string>{};
    // A value the value rule refuses would leave the field read-only for every
    // later edit, so it is refused before anything is written.
    KELU_TRY(edit_rules::check_value_item(*value));
    return std::vector<std::string>{text};
}

Status apply_field_edits(AsfLayout& layout, const JsonValue& edits, const JsonValue& report) {
    // The loop follows the table, not the request, so the order of the request's members has no
    // effect on the result.
    for (const AsfFieldRow& row : asf_field_table) {
        KELU_TRY_ASSIGN(const auto values,
                        requested_field_values(edits, report, std::string(row.key)));
        if (!values) continue;
        KELU_TRY_ASSIGN(const auto current,
                        current_asf_values(layout.objects, row.asf_name, row.numeric));
        // Compares with the values stored in the header, which catches a "__values" list that
        // repeats them. It must precede the read-only test, so that a request changing nothing
        // succeeds even on a protected file.
        if (current == *values) continue;
        if (layout.read_only) return fail("Protected/unmodeled ASF is read only");
        KELU_TRY(set_asf_values(layout.objects, row.asf_name, *values));
    }
    return {};
}

Status apply_custom_edits(AsfLayout& layout, const JsonValue& edits) {
    const JsonValue* custom = find_json_member(edits, "__custom");
    if (!custom) return {};
    KELU_TRY(edit_rules::check_custom_edit_count(*custom));
    std::vector<std::string> seen;
    for (const auto& [name, value] : custom->items()) {
        KELU_TRY(edit_rules::check_custom_name(name));
        std::string folded = fold_asf_name(name);
        // JSON keys are already distinct, so the search through seen catches names that differ as
        // written but fold to the same text. Names of modelled fields are refused here, which
        // keeps custom edits from overwriting what apply_field_edits has just set.
        if (is_modelled_asf_name(name) || std::ranges::find(seen, folded) != seen.end()) {
            return fail("Reserved/duplicate ASF custom name");
        }
        seen.push_back(std::move(folded));
        KELU_TRY_ASSIGN(const auto values, edit_rules::parse_edit_values(value));
        KELU_TRY_ASSIGN(const auto current, current_asf_values(layout.objects, name, false));
        if (current == values) continue;
        if (layout.read_only) return fail("ASF is read only");
        KELU_TRY(set_asf_values(layout.objects, name, values));
    }
    return {};
}

Result<AsfAttribute> picture_attribute(const JsonValue& record) {
    KELU_TRY_ASSIGN(edit_rules::ArtworkEdit edit, edit_rules::parse_artwork_edit(record));
    const AsfPicture picture{edit.type, std::move(edit.mime), std::move(edit.description),
                             std::move(edit.data)};
    // Pictures are put in the Metadata Library whatever their size, unlike text values, whose
    // place depends on position and length.
    return encode_asf_attribute(asf_picture_name, asf_byte_array, encode_asf_picture(picture),
                                AsfAttributeKind::MetadataLibrary);
}

Status apply_artwork_edits(AsfLayout& layout, const JsonValue& edits, const JsonValue& report) {
    const JsonValue* artwork = find_json_member(edits, "__artwork");
    if (!artwork || json_equal(*artwork, json_member(report, "artwork"))) return {};
    // Tested after the comparison above, so unchanged artwork passes even when it cannot be
    // written.
    if (json_member(report, "artworkWritable") != true) {
        return fail("ASF native artwork is read only");
    }
    if (!artwork->is_array()) return fail(std::string(edit_rules::artwork_not_array_text));
    KELU_TRY(edit_rules::check_artwork_edit_count(*artwork));
    // Every record is encoded before the old pictures are removed, so a bad record fails with them
    // still in place. An empty array removes them all.
    std::vector<AsfAttribute> pictures;
    for (const JsonValue& record : *artwork) {
        KELU_TRY_ASSIGN(AsfAttribute picture, picture_attribute(record));
        pictures.push_back(std::move(picture));
    }
    remove_asf_attribute(layout.objects, asf_picture_name);
    for (AsfAttribute& picture : pictures) append_asf_attribute(layout.objects, std::move(picture));
    return {};
}

}  // namespace

Status set_asf_values(std::vector<AsfObject>& objects, std::string_view name,
                      const std::vector<std::string>& texts) {
    const AsfNameMatcher matcher(name);
    const std::optional<std::size_t> field = content_field_of(matcher);
    // Without this removal, new values would be added beside the old ones. With no texts, removal
    // is the whole effect.
    remove_matching(objects, matcher, field);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string bytes = encode_asf_utf16z(texts[i]);
        // Only the first value can use the Content Description, which has one string per field. Of
        // three values for such a name, the first goes there and the other two to the Metadata
        // Library; for other names the first goes to the Extended Content Description if it is
        // short enough.
        if (i == 0 && field) {
            first_or_new_asf_object(objects, asf_content_description_guid, AsfContentDescription{})
                .strings[*field] = std::move(bytes);
            continue;
        }
        const AsfAttributeKind kind = i == 0 && bytes.size() < extended_value_limit
                                          ? AsfAttributeKind::ExtendedContentDescription
                                          : AsfAttributeKind::MetadataLibrary;
        KELU_TRY_ASSIGN(AsfAttribute attribute,
                        encode_asf_attribute(name, asf_unicode, bytes, kind));
        append_asf_attribute(objects, std::move(attribute));
    }
    return {};
}

void remove_asf_attribute(std::vector<AsfObject>& objects, std::string_view name) {
    const AsfNameMatcher matcher(name);
    remove_matching(objects, matcher, content_field_of(matcher));
}

// Order counts: the same objects in another sequence are not equal. The adapter relies on this to
// decide whether the file needs writing.
bool asf_objects_equal(const std::vector<AsfObject>& a, const std::vector<AsfObject>& b) {
    return a == b;
}

// Edits the layout in place and does not roll back: if a later step fails, earlier changes remain
// in it, so the caller must drop the layout on error, as run_asf_adapter does.
Status apply_asf_edits(AsfLayout& layout, const JsonValue& edits) {
    KELU_TRY(media_io::require_edit_object(edits));
    KELU_TRY(check_edit_members(edits));
    KELU_TRY_ASSIGN(const JsonValue report, asf_report(layout));
    KELU_TRY(apply_field_edits(layout, edits, report));
    KELU_TRY(apply_custom_edits(layout, edits));
    return apply_artwork_edits(layout, edits, report);
}

}  // namespace kelu::containers
