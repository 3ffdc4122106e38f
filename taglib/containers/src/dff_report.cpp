/*
 * Builds the JSON report of a parsed DSDIFF layout by taking the view that the ID3 container model
 * gives for the stored payload and changing it in place. Without an ID3 chunk the native texts are
 * laid into the view first, so the later comparison of native and primary values sees them as the
 * primary ones. The format keys, the native summary, the warnings and the raw entries follow.
 * Read-only state comes from either the layout or a legacy tag, and turns the edit switches off
 * last.
 */
#include "dff_report.hpp"

#include <algorithm>
#include <string>

#include "id3_container_report.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/report_pieces.hpp"

namespace kelu::containers {
namespace {

// A file without an ID3 chunk shows its native texts as its primary values.
// The list is cut as the rich view cuts its lists, so that a tag written
// from these texts reads back with the same values.
void show_native_texts(const DffLayout& layout, JsonValue& report) {
    for (std::size_t index = 0; index < dff_native_keys.size(); ++index) {
        const std::optional<std::string>& text = layout.native_text[index];
        if (!text) continue;
        const std::string key(dff_native_keys[index]);
        report["fields"][key] = *text;
        std::vector<std::string> values;
        // An empty text still sets the field to "", but its value list stays empty, as there is no
        // value to list.
        if (!text->empty()) values.push_back(*text);
        report["multiple"][key] = media_io::report_value_list(values);
    }
}

JsonValue native_summary(const DffLayout& layout) {
    JsonValue fields = JsonValue::object();
    for (std::size_t index = 0; index < dff_native_keys.size(); ++index) {
        if (layout.native_text[index])
            fields[std::string(dff_native_keys[index])] = *layout.native_text[index];
    }
    JsonValue summary = JsonValue::object();
    summary["fields"] = std::move(fields);
    summary["present"] = has_dff_native_text(layout);
    summary["hasId3"] = layout.has_id3;
    // The nested flag counts only together with an ID3 chunk; a file without one answers "root",
    // where a new chunk would be appended.
    summary["id3Location"] = layout.has_id3 && layout.id3_nested ? "PROP" : "root";
    summary["policies"] = JsonValue::array({"sync", "preserve", "remove"});
    return summary;
}

void add_warnings(const DffLayout& layout, bool legacy, JsonValue& report) {
    JsonValue& warnings = report["warnings"];
    for (const std::string& reason : layout.read_only_reasons) warnings.push_back(reason);
    if (legacy) {
        warnings.push_back(
            "Older/special DFF ID3 retained read only; container conversion review remains "
            "pending");
    }
    // One warning stands for all "COMT" chunks, however many the file has.
    if (std::ranges::any_of(layout.chunks,
                            [](const DffChunk& chunk) { return chunk.id == "COMT"; })) {
        warnings.push_back(
            "Native dated/scoped DFF comments remain preserved; comment editing targets ID3");
    }
    for (std::size_t index = 0; index < dff_native_keys.size(); ++index) {
        const std::optional<std::string>& text = layout.native_text[index];
        const std::string key(dff_native_keys[index]);
        // The comparison is with the report's own fields. In a file without an ID3 chunk
        // show_native_texts has just copied the text there, so no difference is reported.
        if (text && !json_equal(JsonValue(*text), json_member(report["fields"], key))) {
            warnings.push_back("Native DFF " + key +
                               " differs from primary ID3; retained for explicit review");
        }
    }
}

void add_raw_entries(const DffLayout& layout, bool read_only, JsonValue& report) {
    JsonValue& raw = report["raw"];
    // The native texts are appended ahead of the chunks, so a long chunk list cannot use up the
    // capped raw list before them.
    for (std::size_t index = 0; index < dff_native_keys.size(); ++index) {
        const std::optional<std::string>& text = layout.native_text[index];
        if (!text) continue;
        JsonValue entry = JsonValue::object();
        entry["key"] = "DIIN/" + std::string(dff_native_keys[index]);
        entry["values"] = JsonValue::array({*text});
        entry["readOnly"] = read_only;
        media_io::append_capped(raw, std::move(entry), media_io::max_raw_entries);
    }
    for (const DffChunk& chunk : layout.chunks) {
        // Top-level ID3 chunks are left out under both spellings of the id. The other chunks get
        // their id and size, and count as read only whatever the state of the file.
        if (chunk.id == "ID3 " || chunk.id == "id3 ") continue;
        JsonValue entry = JsonValue::object();
        entry["key"] = chunk.id;
        entry["bytes"] = chunk.size;
        entry["readOnly"] = true;
        media_io::append_capped(raw, std::move(entry), media_io::max_raw_entries);
    }
}

}  // namespace

Result<JsonValue> dff_report(const DffLayout& layout) {
    KELU_TRY_ASSIGN(Id3ContainerView shown, id3_container_view(layout.id3_payload));
    JsonValue& report = shown.view;
    if (!layout.has_id3) show_native_texts(layout, report);
    const bool read_only = layout.read_only || shown.legacy;
    // Members are set where they stand, or appended; removing "audioOffset"
    // moves the last member ("nativeDff") into its place.
    report["format"] = "Dff";
    report["tagType"] = layout.has_id3 ? "Id3v2" : "DffNative";
    report["requiresConversion"] = false;
    report["sourceReadOnly"] = read_only;
    report["nativeDff"] = native_summary(layout);
    // This must directly follow the setting of "nativeDff": a key appended in between would be the
    // last member and take the freed place instead.
    take_member(report, "audioOffset");
    add_warnings(layout, shown.legacy, report);
    add_raw_entries(layout, read_only, report);
    report["artworkWritable"] = !read_only;
    if (read_only) turn_off_edit_switches(report);
    return report;
}

}  // namespace kelu::containers
