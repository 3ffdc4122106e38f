/*
 * Changes a parsed comment list in memory, in two independent steps: one for the fields and
 * pictures of an edit plan, one for the custom comments. Both replace comments by erasing those of
 * a key and appending the new ones at the end, so untouched comments keep their relative order.
 * New pictures are rendered to their stored form here, so that the later rendering of the list can
 * treat kept and new pictures alike.
 */
#include "vorbis_edits.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/text.hpp"
#include "native_keys.hpp"
#include "vorbis_render.hpp"

namespace kelu::media {
namespace {

// Removes the item's comments under whatever key they were stored, then appends one per text under
// the native key. An item without texts, or without a native key, is only removed.
void replace_item_comments(VorbisCommentList& list, ItemKey item, const ItemTag& edited) {
    std::erase_if(list.comments, [item](const VorbisComment& comment) {
        return vorbis_item_key(comment.key) == item;
    });
    const std::optional<std::string_view> key = vorbis_native_key(item);
    if (!key) return;
    for (std::string& text : item_texts(edited, item))
        list.comments.push_back({std::string(*key), std::move(text)});
}

// What the list stores beside a new picture: the information of an equal
// current picture, else the size and colours its header states.
PictureInfo new_picture_info(const VorbisCommentList& list, const TagPicture& picture) {
    // The match is on the whole TagPicture, not only its data, and the first equal one wins.
    const auto equal = std::ranges::find(list.pictures, picture, &VorbisPicture::picture);
    if (equal != list.pictures.end()) return equal->info;
    PictureInfo info;
    // Without a readable header the four numbers stay 0.
    if (const auto header = edit_rules::read_picture_header(picture.data, picture.mime)) {
        info.width = static_cast<std::uint32_t>(header->size.width);
        info.height = static_cast<std::uint32_t>(header->size.height);
        info.depth = header->depth;
        info.colors = header->colors;
    }
    return info;
}

// Builds a new vector instead of changing the list, because each `source` is an index into the
// pictures as they stand before the edit and must lie within them.
std::vector<VorbisPicture> planned_list_pictures(const VorbisCommentList& list,
                                                 const std::vector<PlannedPicture>& planned) {
    std::vector<VorbisPicture> pictures;
    for (const PlannedPicture& picture : planned) {
        if (picture.source) {
            pictures.push_back(list.pictures[*picture.source]);
            continue;
        }
        const PictureInfo info = new_picture_info(list, picture.picture);
        // The stored key makes render_vorbis_comment_block write the picture as a comment; with an
        // empty key it would be left out there.
        pictures.push_back({picture.picture, info, render_flac_picture(picture.picture, info),
                            std::string(picture_comment_key)});
    }
    return pictures;
}

}  // namespace

void merge_vorbis_field_items(VorbisCommentList& list, const ItemTag& snapshot,
                              const GenericEditPlan& plan) {
    for (const ItemKey item : changed_field_items(snapshot, plan.edited))
        replace_item_comments(list, item, plan.edited);
    // A plan without a picture list leaves the pictures alone, while an empty list removes them
    // all.
    if (plan.pictures) list.pictures = planned_list_pictures(list, *plan.pictures);
}

// Members are applied as they are read, so after a failure the list already holds the changes of
// the members before it.
Status apply_vorbis_custom_edits(VorbisCommentList& list, const JsonValue& custom) {
    KELU_TRY(edit_rules::check_custom_edit_count(custom));
    std::unordered_set<std::string> names;
    for (const auto& [name, value] : custom.items()) {
        KELU_TRY(check_vorbis_custom_name(name));
        // Names are lowered before they are compared, so "Mood" and "MOOD" collide; otherwise the
        // second would erase what the first had just written.
        if (!names.insert(ascii_lowercase(name)).second) return fail("Duplicate custom names");
        KELU_TRY_ASSIGN(const std::vector<std::string> values,
                        edit_rules::parse_edit_values(value));
        const auto named = [&name](const VorbisComment& comment) {
            return equal_ignoring_ascii_case(comment.key, name);
        };
        std::vector<std::string> stored;
        for (const VorbisComment& comment : list.comments) {
            if (named(comment)) stored.push_back(comment.value);
        }
        // Skipping equal values keeps the stored key spelling and the place of the comments, which
        // erasing and appending would lose.
        if (stored == values) continue;
        std::erase_if(list.comments, named);
        for (const std::string& text : values) list.comments.push_back({name, text});
    }
    return {};
}

}  // namespace kelu::media
