// An edit request on the generic path planned against the primary tag in the
// tag model, before anything is written: the fields (top-level members), the
// value lists ("__values") and the picture list ("__artwork"). The plan says
// what the tag should hold afterwards; each tag kind's writer turns the
// difference into its own entries (vorbis_edits.hpp, id3_frame_edits.hpp),
// and the file read back must hold exactly that.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"
#include "tag_items.hpp"

namespace kelu::media {

inline constexpr std::array<std::string_view, 3> generic_special_members = {"__values", "__custom",
                                                                            "__artwork"};

// One picture of the new list: a current picture kept as it is stored
// (`source` is its index), or a new one.
struct PlannedPicture {
    TagPicture picture;
    std::optional<std::size_t> source;
};

struct GenericEditPlan {
    // The primary tag after the field and value-list edits; its pictures are
    // the new list's when that changed.
    ItemTag edited;
    // The new picture list, when the request changes it.
    std::optional<std::vector<PlannedPicture>> pictures;
};

// The checks that come before the primary tag is looked at: "Edits must be
// an object", then "Unknown metadata field" for a member that is neither a
// field key nor one of generic_special_members.
Status check_generic_edit_members(const JsonValue& edits);

// Plans the edits against `primary` (created empty when the file has none),
// whose kind decides what may be written. In this order: "__values must be
// an object", "__custom must be an object"; for a kind other than Vorbis
// comments a "__values" or "__custom" object with members ("Multiple-value
// editing unavailable for this container", "Custom editing unavailable for
// this container"); the fields in table order ("Fields must be strings",
// "Invalid metadata field", "<field> is not writable in this format", "Track
// total is not writable"); the value lists in member order ("Unknown
// multiple-value field", the value-list texts, "Multiple-value field is
// unavailable"); the pictures ("Artwork must be an array", "At most 64
// pictures are supported", the picture record's texts, "Artwork exceeds 16
// MiB"). A member that repeats the text of its field in `before`, the
// fields view the request was made against (that of `primary` unless the
// report showed another tag), changes nothing.
Result<GenericEditPlan> plan_generic_edits(const ItemTag& primary, const JsonValue& edits,
                                           const JsonValue& before);
Result<GenericEditPlan> plan_generic_edits(const ItemTag& primary, const JsonValue& edits);

// Values as the one text a tag kind keeps of them (holds_one_text): those that
// are not empty, one a line.
std::string one_text_of(std::span<const std::string> values);

// A tag of `kind` that holds every value of the fields of `source`, a tag of
// another kind: the text its "fields" view shows, stored as a field edit
// stores it (a track or disc text split at its "/"), then the field's other
// values that are not empty, in order; without the checks that an edit's
// texts pass. A field the kind keeps one text of (holds_one_text: an ID3v2
// comment) gets its values that are not empty as one text, one a line. A
// field the kind cannot hold is left out.
ItemTag tag_from_values(MediaTagKind kind, const ItemTag& source);

// The item keys whose texts differ between the two tags, among those the
// fields of a tag of this kind read: each field's item (bpm by the kind) and
// the year, track total and disc total companions; in table order.
std::vector<ItemKey> changed_field_items(const ItemTag& before, const ItemTag& after);

}  // namespace kelu::media
