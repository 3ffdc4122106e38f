/*
 * Turns an ItemTag into the report's field texts, value lists and artwork entries. The first two
 * walk media_field_table and pick each row's item through field_item, so a new field starts as a
 * table row.
 */
#include "media_fields.hpp"

#include "kelu/media_io/report_pieces.hpp"

namespace kelu::media {
namespace {

// Stops the build when a table row is out of step with modelled_field_keys or names an unknown
// item.
static_assert([] {
    for (std::size_t i = 0; i < media_field_table.size(); ++i) {
        if (media_field_table[i].field != media_io::modelled_field_keys[i] ||
            !is_item_key(media_field_table[i].item)) {
            return false;
        }
    }
    return true;
}());

std::string field_text(const ItemTag& tag, const MediaFieldRow& row) {
    std::string text = first_item_text(tag, field_item(row, tag.kind));
    if (row.companion.empty()) return text;
    // For the year the companion replaces an empty text; for the other rows it is a suffix. Track
    // 3 with total 12 gives "3/12", while a total without a number gives the empty text.
    if (row.field == "year") return text.empty() ? first_item_text(tag, row.companion) : text;
    if (!text.empty() && has_item(tag, row.companion))
        text += "/" + first_item_text(tag, row.companion);
    return text;
}

}  // namespace

ItemKey field_item(const MediaFieldRow& row, MediaTagKind kind) {
    if (row.field == "bpm" && kind == MediaTagKind::VorbisComments) return "Bpm";
    return row.item;
}

JsonValue collect_tag_fields(const ItemTag* tag) {
    JsonValue fields = JsonValue::object();
    if (tag == nullptr) return fields;
    for (const MediaFieldRow& row : media_field_table)
        fields[std::string(row.field)] = field_text(*tag, row);
    return fields;
}

// BPM follows bpm_kind here, not the tag's own kind as in collect_tag_fields, so callers should
// pass matching kinds.
JsonValue field_value_lists(const ItemTag* tag, MediaTagKind bpm_kind) {
    JsonValue multiple = media_io::empty_multiple_object();
    if (tag == nullptr) return multiple;
    for (const MediaFieldRow& row : media_field_table) {
        multiple[std::string(row.field)] =
            media_io::report_value_list(item_texts(*tag, field_item(row, bpm_kind)));
    }
    return multiple;
}

JsonValue tag_artwork_entries(const ItemTag* tag) {
    JsonValue artwork = JsonValue::array();
    if (tag == nullptr) return artwork;
    for (std::size_t i = 0; i < tag->pictures.size(); ++i) {
        const TagPicture& picture = tag->pictures[i];
        artwork.push_back(media_io::report_artwork_entry(picture.mime, picture.type,
                                                         picture.description, picture.data, i));
    }
    return artwork;
}

}  // namespace kelu::media
