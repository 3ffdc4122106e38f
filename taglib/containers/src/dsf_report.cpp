#include "dsf_report.hpp"

#include "id3_container_report.hpp"
#include "kelu/json.hpp"

namespace kelu::containers {

Result<JsonValue> dsf_report(const DsfLayout& layout) {
    KELU_TRY_ASSIGN(Id3ContainerView shown, id3_container_view(layout.id3_block));
    JsonValue& report = shown.view;
    const bool read_only = layout.read_only || shown.legacy;
    // Members are set where they stand, or appended; removing "audioOffset"
    // moves the last member into its place, so the order of these steps is
    // the order of the report.
    report["format"] = "Dsf";
    report["tagType"] = "Id3v2";
    report["sourceReadOnly"] = read_only;
    report["requiresConversion"] = false;
    report["artworkWritable"] = !read_only;
    take_member(report, "audioOffset");
    JsonValue& warnings = report["warnings"];
    for (const std::string& warning : layout.warnings) warnings.push_back(warning);
    if (shown.legacy) {
        warnings.push_back(
            "Older/special DSF ID3 is read only; container conversion review remains pending");
    }
    if (read_only) {
        turn_off_edit_switches(report);
        for (JsonValue& entry : report["custom"]) entry["readOnly"] = true;
    }
    return report;
}

}  // namespace kelu::containers
