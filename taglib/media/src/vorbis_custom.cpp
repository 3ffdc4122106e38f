// What the generic report makes of a Vorbis comment list: the items of the
// tag model and the custom entries, with the rule for custom names.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"
#include "native_keys.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view reserved_vorbis_name_text =
    "Invalid/reserved Vorbis custom name; use its dedicated field";
// Spelled in upper case only for reading; the comparison ignores ASCII case.
constexpr std::array<std::string_view, 3> picture_keys = {"COVERART", "COVERARTMIME",
                                                          "METADATA_BLOCK_PICTURE"};
// Lower case is required here, because the prefix is compared with a lowered name.
constexpr std::string_view rating_prefix = "rating:";

// Tells whether a name that passed check_custom_name must still be refused, trying the alphabet
// first, then item keys, picture keys and the rating prefix.
bool is_reserved_vorbis_name(std::string_view name) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
    // below 0x20, as positive ones they exceed 0x7D.
    if (std::ranges::any_of(name, [](char c) { return c < 0x20 || c > 0x7D || c == '='; }))
        return true;
    if (vorbis_item_key(name)) return true;
    if (std::ranges::any_of(picture_keys, [name](std::string_view key) {
            return equal_ignoring_ascii_case(name, key);
        })) {
        return true;
    }
    // The colon is part of the prefix, so "Rating:x" is reserved here while "Ratings" is not.
    return ascii_lowercase(name).starts_with(rating_prefix);
}

}  // namespace

ItemTag vorbis_item_tag(const VorbisCommentList& list) {
    ItemTag tag{MediaTagKind::VorbisComments, {}, {}};
    for (const VorbisComment& comment : list.comments) {
        if (const auto item = vorbis_item_key(comment.key))
            tag.items.push_back({*item, comment.value});
    }
    for (const VorbisPicture& picture : list.pictures) tag.pictures.push_back(picture.picture);
    return tag;
}

// The pictures are moved out and the list's vector cleared before vorbis_item_tag runs, so that
// call finds none to copy. Afterwards the list still has its comments but no pictures.
ItemTag take_vorbis_item_tag(VorbisCommentList& list) {
    std::vector<TagPicture> pictures;
    pictures.reserve(list.pictures.size());
    for (VorbisPicture& picture : list.pictures) pictures.push_back(std::move(picture.picture));
    list.pictures.clear();
    ItemTag tag = vorbis_item_tag(list);
    tag.pictures = std::move(pictures);
    return tag;
}

JsonValue vorbis_custom_entries(const std::vector<VorbisComment>& comments) {
    // The values of each custom key (lowered) in file order, and the keys in
    // the order of their first comment.
    std::unordered_map<std::string, std::vector<std::string>> values_of;
    // The map has no order of its own, so this vector carries it. The pointers stay valid because
    // `comments` is not changed while they are used.
    std::vector<const VorbisComment*> firsts;
    for (const VorbisComment& comment : comments) {
        if (vorbis_item_key(comment.key)) continue;
        // A key seen before keeps its vector, so "Foo=1", "BAR=2", "foo=3" give Foo with 1 and 3,
        // then BAR with 2.
        auto [entry, inserted] = values_of.try_emplace(ascii_lowercase(comment.key));
        if (inserted) firsts.push_back(&comment);
        entry->second.push_back(comment.value);
    }
    JsonValue entries = JsonValue::array();
    for (const VorbisComment* first : firsts) {
        const std::vector<std::string>& values = values_of.at(ascii_lowercase(first->key));
        // A file may hold names or values that an edit would refuse; they are still listed, but
        // marked read-only.
        const bool read_only =
            !check_vorbis_custom_name(first->key) || !media_io::passes_edit_value_rules(values);
        if (!media_io::append_capped(entries, media_io::custom_entry(first->key, values, read_only),
                                     media_io::max_custom_report_entries))
            break;
    }
    return entries;
}

// The general rule runs first, so its message wins when a name breaks both rules.
Status check_vorbis_custom_name(std::string_view name) {
    KELU_TRY(edit_rules::check_custom_name(name));
    if (is_reserved_vorbis_name(name)) return fail(std::string(reserved_vorbis_name_text));
    return {};
}

}  // namespace kelu::media
