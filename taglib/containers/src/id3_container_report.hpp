// What the DSF and DSDIFF reports share. Both containers carry one ID3v2 tag
// that goes through the ID3 model, and both lay their own facts onto the
// model's view of it: the rich view of a tag the strict parser takes, or the
// read-only review of a legacy tag.
#pragma once

#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

struct Id3ContainerView {
    JsonValue view;       // the rich view, or the legacy review
    bool legacy = false;  // the strict parser refused the tag
};

// The view of the tag at the start of `tag_bytes`; empty bytes are the empty
// ID3v2.4 tag. A tag the strict parser refuses is reviewed as a legacy tag
// instead, and only the review's error fails.
Result<Id3ContainerView> id3_container_view(std::string_view tag_bytes);

// Turns every edit switch of a view off: "writableFields" and
// "multiWritableFields" empty, "customWritable", "lyricsWritable" and
// "chaptersWritable" false, and every "artwork" entry read only.
void turn_off_edit_switches(JsonValue& view);

}  // namespace kelu::containers
