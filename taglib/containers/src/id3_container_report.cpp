/*
 * Turns ID3v2 tag bytes into a JSON view, trying the strict parser first and the legacy review
 * second, and separately offers the step that a container's report applies to such a view when the
 * file must stay read only.
 */
#include "id3_container_report.hpp"

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"

namespace kelu::containers {

Result<Id3ContainerView> id3_container_view(std::string_view tag_bytes) {
    if (auto tag = id3::parse_id3v2_tag(tag_bytes))
        return Id3ContainerView{id3::rich_tag_report(*tag), false};
    KELU_TRY_ASSIGN(JsonValue review, id3::review_legacy_tag(tag_bytes));
    return Id3ContainerView{std::move(review), true};
}

void turn_off_edit_switches(JsonValue& view) {
    view["writableFields"] = JsonValue::array();
    view["multiWritableFields"] = JsonValue::array();
    view["customWritable"] = false;
    view["lyricsWritable"] = false;
    view["chaptersWritable"] = false;
    for (JsonValue& entry : view["artwork"]) entry["readOnly"] = true;
}

}  // namespace kelu::containers
