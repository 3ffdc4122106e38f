// What an edit plan does to a Vorbis comment list: only the comments of the
// fields that change are replaced, so every other comment keeps its key
// spelling, its value and its place; then the custom comments of "__custom".
#pragma once

#include "generic_edit_plan.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {

// For each item whose texts differ between `snapshot` (the list's tag before
// the edits) and the plan's edited tag: every comment whose key stands for the
// item goes (the others keep their order) and one comment per text follows,
// under the item's own key (TITLE, DATE, TRACKTOTAL, ...). When the plan
// changes the pictures they become the list's: a kept picture as it is stored,
// a new one as a METADATA_BLOCK_PICTURE structure whose dimensions are those
// of an equal current picture, else those its PNG or JPEG header states. The
// vendor and the tail stay.
void merge_vorbis_field_items(VorbisCommentList& list, const ItemTag& snapshot,
                              const GenericEditPlan& plan);

// The "__custom" object, member by member: "At most 128 custom edits are
// supported", then per member check_vorbis_custom_name's text, "Duplicate
// custom names" (names equal ignoring ASCII case) and the value-list texts.
// A member whose values the comments of its name (ignoring ASCII case)
// already hold, in order, changes nothing; otherwise those comments go and
// one comment per value follows, named as the member spells it (an empty
// list only removes).
Status apply_vorbis_custom_edits(VorbisCommentList& list, const JsonValue& custom);

// A comment block or packet may hold at most this much.
inline constexpr std::size_t max_vorbis_metadata_bytes = 16777216;
inline constexpr std::string_view vorbis_metadata_bounds_text = "Vorbis metadata exceeds 16 MiB";

}  // namespace kelu::media
