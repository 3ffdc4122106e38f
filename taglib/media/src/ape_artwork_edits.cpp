/*
 * Replaces the pictures of an APEv2 list as a whole. The request is compared with the current
 * report entries, then every wanted picture is built in a separate list, and only when all have
 * passed are the old items removed and the new ones inserted. A request that fails therefore
 * leaves the tag as it was.
 */
#include "ape_artwork_edits.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ape_artwork.hpp"
#include "ape_keys.hpp"
#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/json.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view read_only_text = "APE artwork is read-only";

// The current pictures: their report entries (for comparing) and the list's
// items (for keeping) side by side.
struct CurrentArtwork {
    JsonValue entries = JsonValue::array();
    // Same index as `entries`; the pointers go into the tag's own list, so they hold only until
    // that list is edited.
    std::vector<const ApeTagItem*> items;
};

CurrentArtwork current_artwork(const ApeTagItems& tag) {
    CurrentArtwork current;
    for (ApeArtworkRecord& record : ape_artwork_entries(tag)) {
        current.entries.push_back(std::move(record.entry));
        current.items.push_back(record.item);
    }
    return current;
}

// Whether the new list may replace everything under the picture keys: the
// tag and every picture item are writable, and no text or locator item would
// be lost with them.
bool artwork_replaceable(const ApeTagItems& tag) {
    return !tag.read_only && std::ranges::none_of(tag.items, [](const ApeTagItem& item) {
        return cover_art_type(item.key) && (item.read_only || item.kind != ApeItemKind::Binary);
    });
}

Result<ApeTagItem> new_picture_item(const JsonValue& element) {
    KELU_TRY_ASSIGN(const edit_rules::ArtworkEdit picture, edit_rules::parse_artwork_edit(element));
    std::string value = picture.description;
    value.push_back('\0');
    value += picture.data;
    // The type is a direct index into the key table; planned_pictures has refused an element whose
    // "type" lies past its end.
    return ApeTagItem{std::string(cover_art_keys[picture.type]), ApeItemKind::Binary,
                      std::move(value), false};
}

Result<std::vector<ApeTagItem>> planned_pictures(const JsonValue& requested,
                                                 const CurrentArtwork& current) {
    std::array<bool, cover_art_keys.size()> used{};
    std::uint64_t total = 0;
    std::vector<ApeTagItem> pictures;
    for (const JsonValue& element : requested) {
        const std::optional<std::uint64_t> type =
            json_non_negative_integer(json_member(element, "type"));
        if (!type || *type >= cover_art_keys.size()) return fail("Invalid picture type");
        if (used[*type]) return fail("APE permits only one picture of each type");
        used[*type] = true;
        if (const auto kept = edit_rules::kept_artwork_source(element, current.entries)) {
            // Copied, because the stored item is removed before the new list goes in; its value is
            // kept byte for byte, without being parsed again.
            pictures.push_back(*current.items[*kept]);
        } else {
            KELU_TRY_ASSIGN(ApeTagItem item, new_picture_item(element));
            pictures.push_back(std::move(item));
        }
        // Counts kept pictures too, with description and NUL, and is checked after each one so
        // that the loop stops at the first that passes the bound.
        total += pictures.back().value.size();
        if (total > edit_rules::max_artwork_edit_bytes)
            return fail(std::string(edit_rules::artwork_edit_bounds_text));
    }
    return pictures;
}

}  // namespace

Result<bool> apply_ape_artwork_edits(ApeTagItems& tag, const JsonValue& edits) {
    const JsonValue* requested = find_json_member(edits, "__artwork");
    if (!requested) return false;
    if (!requested->is_array()) return fail(std::string(edit_rules::artwork_not_array_text));
    const CurrentArtwork current = current_artwork(tag);
    // Compared before the read-only check, so that a list sent back unchanged passes on a
    // read-only tag.
    if (edit_rules::artwork_list_unchanged(*requested, current.entries)) return false;
    if (!artwork_replaceable(tag)) return fail(std::string(read_only_text));
    if (requested->size() > cover_art_keys.size())
        return fail("APE permits one picture per type (21 types)");

    KELU_TRY_ASSIGN(std::vector<ApeTagItem> pictures, planned_pictures(*requested, current));
    // The removals invalidate what current.items points at, so planned_pictures must have made its
    // copies before this.
    for (std::string_view key : cover_art_keys) remove_ape_items(tag, key);
    for (ApeTagItem& picture : pictures) insert_ape_item(tag, std::move(picture));
    return true;
}

}  // namespace kelu::media
