/*
 * Builds the JSON view of an ID3v2 tag that a client shows and edits, and holds the field rules
 * the editing side shares. rich_tag_report runs one pass per modelled field to collect values,
 * then one pass over the frames for pictures, user texts and raw summaries, and finally adds the
 * chapter and lyrics reports. Warnings from these steps gather in one shared list, in that order.
 * Writability is decided on whole value lists, which are capped for display only afterwards.
 */
#include "kelu/id3/rich.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/frame_payloads.hpp"
#include "kelu/id3/lyrics.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

// A text with n separators gives n + 1 values, empty ones included: "a", NUL, NUL, "b" becomes
// "a", "", "b", and an empty text gives one empty value.
std::vector<std::string> split_at_nul(std::string_view joined) {
    std::vector<std::string> values;
    while (true) {
        const std::size_t nul = joined.find('\0');
        values.emplace_back(joined.substr(0, nul));
        if (nul == std::string_view::npos) return values;
        joined.remove_prefix(nul + 1);
    }
}

JsonValue text_list(const std::vector<std::string>& texts) {
    JsonValue list = JsonValue::array();
    for (const std::string& text : texts) list.push_back(text);
    return list;
}

// Collects the values of one modelled field and the warnings its frames give.
std::vector<std::string> field_values(const Id3v2Tag& tag, const ModelledField& field,
                                      std::vector<std::string>& warnings) {
    const std::string frame_name(field.frame);
    const auto preserved = [&](std::string_view message) {
        warnings.push_back(frame_name + ": " + std::string(message) + "; preserved");
    };
    std::vector<std::string> values;
    for (const Id3Frame& frame : tag.frames) {
        if (!frame_matches_field(frame, field.key, field.frame)) continue;
        // A flagged frame adds a warning but no value, so the view does not show its text as
        // editable.
        if (frame.flagged()) {
            warnings.push_back(frame_name + ": flags prevent editing");
            continue;
        }
        if (frame.id == "COMM") {
            // The comment text is taken from the tag's parsed fields, not from the frame. Further
            // COMM frames add no second value, while a missing comment gives one warning per COMM
            // frame.
            const auto comment = tag.fields.find("comment");
            if (comment == tag.fields.end()) {
                warnings.push_back("COMM: Unavailable comment; preserved");
            } else if (values.empty()) {
                values.push_back(comment->get<std::string>());
            }
            continue;
        }
        if (frame.id == "TXXX") {
            const auto text = decode_user_text_frame(frame);  // decodes: it matched
            // A matched user text is split like a multi-value frame, so "A", NUL, "B" under the
            // catalog description shows two values.
            for (std::string& value : split_at_nul(text->value)) values.push_back(std::move(value));
            continue;
        }
        // The first byte names the encoding and the rest is text, so an empty body must be caught
        // before body[0] is read.
        const std::string_view body = frame.body();
        if (body.empty()) {
            preserved("Empty text");
            continue;
        }
        auto split = split_text_values(body.substr(1), static_cast<Id3TextEncoding>(body[0]));
        if (!split) {
            preserved(split.error().message);
            continue;
        }
        for (std::string& value : *split) values.push_back(std::move(value));
    }
    // Counts values over all matching frames: two frames with one value each warn just like one
    // frame with two.
    if (values.size() >= 2) {
        warnings.push_back(std::string(field.key) + ": " + std::to_string(values.size()) +
                           " values; changing this field replaces them");
    }
    return values;
}

// Stands in for a picture that could not be read, so that each APIC frame keeps an entry with its
// position. Sent back unchanged within an edited list, it makes append_artwork copy the stored
// frame.
JsonValue placeholder_artwork(std::uint64_t position) {
    JsonValue entry = JsonValue::object();
    entry["sourceIndex"] = position;
    entry["readOnly"] = true;
    entry["mime"] = "";
    entry["type"] = std::uint64_t{0};
    entry["description"] = "Unsupported picture frame";
    entry["data"] = "";
    return entry;
}

// Describes a frame by id, body size without its header, and its two flag bytes, with no content
// decoded.
JsonValue frame_summary(const Id3Frame& frame) {
    JsonValue summary = JsonValue::object();
    summary["key"] = frame.id;
    summary["bytes"] = std::uint64_t{frame.body().size()};
    summary["flags"] =
        JsonValue::array({std::uint64_t{frame.status_flags}, std::uint64_t{frame.format_flags}});
    return summary;
}

// A user text as the view lists it, before the caps.
struct CustomEntry {
    std::string key;
    std::string value;  // values joined with U+0000
    std::vector<std::string> values;
    bool read_only = false;
};

// Marks a text read-only when an edit could not write it back: several values in version 3, a
// reserved name, or a name or list the edit checks refuse. In version 3, "a", NUL, "b" splits into
// two values and is read-only. The whole list is judged here, since custom_json caps it later.
CustomEntry custom_entry(const UserText& text, std::uint8_t major_version) {
    CustomEntry entry{text.description, text.value, split_at_nul(text.value), false};
    entry.read_only = (major_version == 3 && entry.values.size() >= 2) ||
                      is_reserved_custom_name(entry.key) ||
                      !edit_rules::check_custom_name(entry.key) ||
                      !edit_rules::parse_edit_values(text_list(entry.values));
    return entry;
}

// The caps that bound the view's size: lists keep 64 items of at most 4096
// characters each.
JsonValue capped_list(const std::vector<std::string>& texts) {
    JsonValue list = JsonValue::array();
    for (std::size_t i = 0; i < texts.size() && i < edit_rules::max_edit_values; ++i) {
        list.push_back(std::string(first_code_points(texts[i], edit_rules::max_value_characters)));
    }
    return list;
}

JsonValue custom_json(const CustomEntry& entry) {
    JsonValue json = JsonValue::object();
    json["key"] = entry.key;
    json["value"] = std::string(first_code_points(entry.value, max_custom_value_characters));
    json["values"] = capped_list(entry.values);
    json["readOnly"] = entry.read_only;
    return json;
}

JsonValue key_list(auto&& keys) {
    JsonValue list = JsonValue::array();
    for (std::string_view key : keys) list.push_back(std::string(key));
    return list;
}

JsonValue field_keys() {
    JsonValue list = JsonValue::array();
    for (const ModelledField& field : id3_field_table) list.push_back(std::string(field.key));
    return list;
}

// The modelled fields: each field's first value, its whole value list, and
// the lists kept for capping once the writable lists are known.
struct FieldReport {
    JsonValue fields = JsonValue::object();
    JsonValue multiple = JsonValue::object();  // whole lists; capped once checked
    // Runs parallel to id3_field_table: entry i belongs to table row i, which rich_tag_report
    // relies on when it caps the lists.
    std::vector<std::vector<std::string>> values_by_field;
};

FieldReport report_fields(const Id3v2Tag& tag, std::vector<std::string>& warnings) {
    FieldReport report;
    for (const ModelledField& field : id3_field_table) {
        std::vector<std::string> values = field_values(tag, field, warnings);
        // A field without values is reported as an empty string, so every modelled field has a
        // text to compare an edit with.
        report.fields[std::string(field.key)] = values.empty() ? std::string() : values.front();
        report.multiple[std::string(field.key)] = text_list(values);
        report.values_by_field.push_back(std::move(values));
    }
    return report;
}

// What one pass over the frames gives: the pictures, the raw summaries and
// the user texts.
struct FrameReport {
    JsonValue artwork = JsonValue::array();
    JsonValue raw = JsonValue::array();
    std::vector<CustomEntry> custom;
    // Stays true until a TXXX frame is found that cannot be read or is flagged; nothing sets it
    // back.
    bool custom_writable = true;
};

void report_picture(const Id3Frame& frame, std::uint64_t position, FrameReport& report,
                    std::vector<std::string>& warnings) {
    const auto picture = read_picture_frame(frame);
    if (picture) {
        // position is the index in tag.frames and becomes the entry's sourceIndex, by which an
        // edit finds the stored frame again.
        report.artwork.push_back(edit_rules::artwork_entry(
            picture->mime, picture->type, picture->description, picture->data, position));
    } else {
        warnings.push_back(picture.error().message);
        report.artwork.push_back(placeholder_artwork(position));
    }
}

// A flagged or unreadable user text may hide any description: custom
// editing is then off.
void report_user_text(const Id3Frame& frame, std::uint8_t major_version, FrameReport& report) {
    if (frame.flagged()) {
        report.custom_writable = false;
        return;
    }
    const auto text = decode_user_text_frame(frame);
    if (!text) {
        report.custom_writable = false;
        return;
    }
    // The cap limits the list, not the checks above: a flagged or unreadable text beyond it still
    // turns custom editing off.
    if (report.custom.size() < max_custom_entries)
        report.custom.push_back(custom_entry(*text, major_version));
}

FrameReport report_frames(const Id3v2Tag& tag, std::vector<std::string>& warnings) {
    FrameReport report;
    for (std::size_t position = 0; position < tag.frames.size(); ++position) {
        const Id3Frame& frame = tag.frames[position];
        // Once the summaries are full the pass goes on, because later frames may still hold
        // pictures or user texts.
        if (report.raw.size() < max_raw_summaries) report.raw.push_back(frame_summary(frame));
        if (frame.id == "APIC") {
            report_picture(frame, position, report, warnings);
        } else if (frame.id == "TXXX") {
            report_user_text(frame, tag.version, report);
        }
    }
    return report;
}

JsonValue custom_list(const std::vector<CustomEntry>& custom) {
    JsonValue list = JsonValue::array();
    for (const CustomEntry& entry : custom) list.push_back(custom_json(entry));
    return list;
}

// The multi-value fields whose whole lists an edit may rewrite.
JsonValue multi_writable_fields(const Id3v2Tag& tag, const JsonValue& multiple) {
    JsonValue writable = JsonValue::array();
    for (std::string_view key : multi_value_fields) {
        if (multi_value_field_writable(tag, multiple, key)) writable.push_back(std::string(key));
    }
    return writable;
}

// The warnings of protected chapters and of lyrics the view could not take whole.
void add_frame_list_warnings(const JsonValue& chapters, const JsonValue& lyrics,
                             std::vector<std::string>& warnings) {
    if (!chapters["writable"].get<bool>()) {
        const std::string& reason = chapters["reason"].get_ref<const std::string&>();
        // Chapters may be unwritable without a stated reason; the record limit is then named as
        // the cause.
        warnings.push_back("Chapters protected: " + (reason.empty() ? "record limit" : reason));
    }
    if (lyrics["limited"].get<bool>()) {
        warnings.push_back("Lyrics inspection limited to 64 records; lyrics editing disabled");
    }
    for (const JsonValue& record : lyrics["records"]) {
        const auto reason = record.find("reason");
        // Records without a text reason raise no warning.
        if (reason != record.end() && reason->is_string()) {
            warnings.push_back("Lyrics: " + reason->get<std::string>() + "; preserved");
        }
    }
}

}  // namespace

// Looks the key up by exact, case-sensitive comparison. The result points into id3_field_table, or
// is null for an unknown key.
const ModelledField* find_modelled_field(std::string_view key) noexcept {
    for (const ModelledField& field : id3_field_table) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

// These fields are stored as TXXX frames, with the table's frame member as the description.
bool is_user_text_field(const ModelledField& field) noexcept {
    return field.key == "catalog" || field.key == "barcode";
}

// Ignores ASCII case, so a reserved name cannot be written as a custom text by changing its
// capitals.
bool is_reserved_custom_name(std::string_view name) noexcept {
    return std::ranges::any_of(reserved_custom_names, [&](std::string_view reserved) {
        return equal_ignoring_ascii_case(name, reserved);
    });
}

// Decides which frames a field owns, both for reading its values and for dropping them on an edit,
// so the two agree. A TXXX frame that cannot be decoded belongs to no field, and the year field
// also owns TYER. COMM frames match by id alone, and the edit code tells descriptors apart itself.
bool frame_matches_field(const Id3Frame& frame, std::string_view key, std::string_view frame_id) {
    if (key == "catalog" || key == "barcode") {
        if (frame.id != "TXXX") return false;
        const auto text = decode_user_text_frame(frame);
        return text && text->description == frame_id;
    }
    return frame.id == frame_id || (key == "year" && frame.id == "TYER");
}

// A list can be rewritten only in version 4, when its present values pass the edit checks and none
// of the field's frames is flagged. Pass the uncapped lists: a shortened one could pass checks the
// stored values fail.
bool multi_value_field_writable(const Id3v2Tag& tag, const JsonValue& multiple,
                                std::string_view key) {
    if (tag.version != 4) return false;
    const ModelledField* field = find_modelled_field(key);
    if (!field || !multiple.is_object()) return false;
    const auto values = multiple.find(key);
    if (values == multiple.end() || !edit_rules::parse_edit_values(*values)) return false;
    for (const Id3Frame& frame : tag.frames) {
        if (frame.flagged() && frame_matches_field(frame, field->key, field->frame)) return false;
    }
    return true;
}

// Produces the view from the tag alone and keeps no state, so two calls on the same tag can be
// compared. apply_rich_edits builds its own view through this function, and changing how a member
// is shown also changes which edits count as unchanged.
RichTagView rich_tag_report(const Id3v2Tag& tag) {
    std::vector<std::string> warnings;
    FieldReport fields = report_fields(tag, warnings);
    FrameReport frames = report_frames(tag, warnings);
    // Must come before the loop below, which overwrites the whole lists with capped ones.
    JsonValue multi_writable = multi_writable_fields(tag, fields.multiple);
    for (std::size_t i = 0; i < id3_field_table.size(); ++i) {
        fields.multiple[std::string(id3_field_table[i].key)] =
            capped_list(fields.values_by_field[i]);
    }
    JsonValue chapters = chapter_records_report(tag);
    JsonValue lyrics = lyrics_records_report(tag);
    // Reads the lyrics records, so it has to run before they are moved into the view.
    add_frame_list_warnings(chapters, lyrics, warnings);
    // Cuts from the end, so field and picture warnings survive before those about chapters and
    // lyrics.
    if (warnings.size() > max_view_warnings) warnings.resize(max_view_warnings);

    const std::uint64_t version = tag.version;
    JsonValue view = JsonValue::object();
    view["chaptersVersion"] = version;
    view["chapters"] = std::move(chapters["records"]);
    view["chaptersWritable"] = chapters["writable"];
    view["chaptersLimited"] = chapters["limited"];
    view["chapterRecordCount"] = chapters["recordCount"];
    view["chapterWarning"] = chapters["reason"];
    view["lyricsVersion"] = version;
    view["lyrics"] = std::move(lyrics["records"]);
    view["lyricsWritable"] = lyrics["writable"];
    view["lyricsLimited"] = lyrics["limited"];
    view["lyricsRecordCount"] = lyrics["recordCount"];
    view["customNameStyle"] = "id3";
    view["reservedCustomNames"] = key_list(reserved_custom_names);
    view["multiWritableFields"] = std::move(multi_writable);
    view["customWritable"] = frames.custom_writable;
    // Matches the rule in plan_custom, which refuses more than one value per custom name outside
    // version 4.
    view["customMultiple"] = tag.version == 4;
    view["ok"] = true;
    view["audioOffset"] = tag.size;
    view["fields"] = std::move(fields.fields);
    view["artwork"] = std::move(frames.artwork);
    view["multiple"] = std::move(fields.multiple);
    view["raw"] = std::move(frames.raw);
    view["custom"] = custom_list(frames.custom);
    view["warnings"] = text_list(warnings);
    view["writableFields"] = field_keys();
    return view;
}

}  // namespace kelu::id3
