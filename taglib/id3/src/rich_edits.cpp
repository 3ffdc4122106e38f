/*
 * Applies a JSON edit request to an ID3v2 tag and returns the bytes of the rewritten tag.
 * apply_rich_edits first builds a view of the tag, so that fields, value lists, custom texts and
 * pictures can be compared with what the tag shows now; parts that repeat it change nothing. The
 * plan functions validate the request and gather the differences in one EditPlan, and a failure in
 * one of them ends the edit before output is built. build_frame_area then copies the frames the
 * plan does not drop and appends the new ones. The plan points into the request, which has to
 * outlive it.
 */
#include "kelu/id3/rich_edits.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/id3/chapter_edits.hpp"
#include "kelu/id3/chapter_repair.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/frame_edits.hpp"
#include "kelu/id3/frame_payloads.hpp"
#include "kelu/id3/lyrics.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

// Members with a planner of their own. plan_single_fields passes over these names and refuses
// others it finds no field for, so a new special member must be listed here too.
constexpr std::array<std::string_view, 6> special_members = {
    "__values", "__custom", "__lyrics", "__artwork", "__chapters", "__chapterRepair",
};

// A modelled field to rewrite: an empty list clears it.
struct FieldChange {
    // Points into id3_field_table, as returned by find_modelled_field, and is not null. Two
    // changes of one field hold the same address, which plan_value_lists uses to find them.
    const ModelledField* field;
    std::vector<std::string> values;
};

// A TXXX description to rewrite: an empty list removes it.
struct CustomChange {
    std::string name;
    std::vector<std::string> values;
};

// Everything the edit will change, gathered before a byte is written.
struct EditPlan {
    std::vector<FieldChange> fields;
    std::vector<CustomChange> custom;
    // Points into the request instead of holding a copy; null leaves the APIC frames alone.
    const JsonValue* artwork = nullptr;  // the new picture list, when it changed
    // For lyrics and chapters alike, drop holds indexes into tag.frames and add holds the frames
    // to append.
    FrameEditResult lyrics;
    FrameEditResult chapters;
};

// A value that is not an array contains nothing, and items that are not strings are passed over,
// so get_ref is reached for strings alone.
bool contains_text(const JsonValue& list, std::string_view text) {
    return list.is_array() && std::ranges::any_of(list, [text](const JsonValue& item) {
               return item.is_string() && item.get_ref<const std::string&>() == text;
           });
}

// Plans the plain "field": "text" members. It must run before plan_value_lists, which may take
// back a change planned here.
Status plan_single_fields(const JsonValue& edits, const RichTagView& view, EditPlan& plan) {
    const JsonValue& fields = json_member(view, "fields");
    for (const auto& [name, value] : edits.items()) {
        if (std::ranges::find(special_members, name) != special_members.end()) continue;
        const ModelledField* field = find_modelled_field(name);
        if (!field) return fail("Unknown metadata field: " + name);
        if (!value.is_string()) return fail("Metadata fields must be strings");
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() > edit_rules::max_field_edit_bytes || contains_nul(text)) {
            return fail("Invalid metadata text");
        }
        const std::string_view trimmed = trim_unicode_whitespace(text);
        const JsonValue& current = json_member(fields, name);
        // The untrimmed text is compared as well, because a stored value may itself carry outer
        // whitespace: sending it back as shown must not rewrite the frame merely to trim it.
        if (current.is_string() && (current.get_ref<const std::string&>() == text ||
                                    current.get_ref<const std::string&>() == trimmed)) {
            continue;
        }
        // With "Blues" stored, "  Jazz " plans the one value "Jazz", while "   " trims to nothing
        // and plans an empty list, so the old frame is dropped and none is added.
        FieldChange change{field, {}};
        if (!trimmed.empty()) change.values.emplace_back(trimmed);
        plan.fields.push_back(std::move(change));
    }
    return {};
}

// Plans whole value lists for the fields the view names as multi-writable. Writability is checked
// before the comparison, so a list for another field fails even if it repeats the view.
Status plan_value_lists(const JsonValue& edits, const RichTagView& view, EditPlan& plan) {
    KELU_TRY_ASSIGN(const JsonValue* const lists,
                    edit_rules::edit_object_lookup(edits, "__values"));
    if (!lists) return {};
    for (const auto& [name, value] : lists->items()) {
        KELU_TRY_ASSIGN(std::vector<std::string> values, edit_rules::parse_edit_values(value));
        const ModelledField* field = find_modelled_field(name);
        if (!field || !contains_text(json_member(view, "multiWritableFields"), name)) {
            return fail(name + ": multiple-value editing unavailable for this tag");
        }
        // The view's list is capped, so an echoed list is taken as unchanged. A single-field
        // change already planned for the same field then stays in force.
        if (json_equal(value, json_member(json_member(view, "multiple"), name))) continue;
        // The list wins over a single value sent for the same field. If both changes stayed,
        // build_frame_area would append two sets of values for one field.
        std::erase_if(plan.fields,
                      [field](const FieldChange& change) { return change.field == field; });
        plan.fields.push_back({field, std::move(values)});
    }
    return {};
}

bool has_opaque_user_text(const Id3v2Tag& tag) {
    return std::ranges::any_of(tag.frames, [](const Id3Frame& frame) {
        return frame.id == "TXXX" && (frame.flagged() || !decode_user_text_frame(frame));
    });
}

// The view lists a user text's values capped; a list that repeats what the
// view shows of a name changes nothing, so that sending the view back never
// cuts a value the view could not show whole.
bool repeats_view_custom(const RichTagView& view, std::string_view name, const JsonValue& value) {
    // Several TXXX frames may share one description. Their shown lists are joined in view order,
    // so entries ["a"] and ["b"] under one name are repeated by ["a", "b"].
    JsonValue shown = JsonValue::array();
    bool listed = false;
    for (const JsonValue& entry : json_member(view, "custom")) {
        const JsonValue& key = json_member(entry, "key");
        if (!key.is_string() || key.get_ref<const std::string&>() != name) continue;
        listed = true;
        for (const JsonValue& item : json_member(entry, "values")) shown.push_back(item);
    }
    // Without the listed flag, an empty list for a name the view left out, for instance past its
    // entry cap, would equal the empty array and the removal would be lost.
    return listed && json_equal(value, shown);
}

Status plan_custom(const Id3v2Tag& tag, const JsonValue& edits, const RichTagView& view,
                   EditPlan& plan) {
    KELU_TRY_ASSIGN(const JsonValue* const custom,
                    edit_rules::edit_object_lookup(edits, "__custom"));
    if (!custom) return {};
    KELU_TRY(edit_rules::check_custom_edit_count(*custom));
    std::optional<bool> opaque;  // whether any user text is flagged or unreadable
    for (const auto& [name, value] : custom->items()) {
        KELU_TRY(edit_rules::check_custom_name(name));
        if (is_reserved_custom_name(name))
            return fail("Use the dedicated field for catalog/barcode");
        KELU_TRY_ASSIGN(std::vector<std::string> values, edit_rules::parse_edit_values(value));
        // Checked against the request alone, before the stored texts are looked at, so a two-value
        // list fails on a version 3 tag even when it matches what is stored.
        if (tag.version != 4 && values.size() > 1) {
            return fail(
                "ID3v2.3 custom fields support one value; explicit conversion is required for "
                "lists");
        }
        // Worked out once, at the first entry. An empty "__custom" object therefore passes even on
        // a tag whose user texts would block custom editing.
        if (!opaque) opaque = has_opaque_user_text(tag);
        if (*opaque) {
            return fail("Opaque/flagged user text prevents custom editing; original preserved");
        }
        // Compares with the uncapped stored values first; the capped view is the second chance for
        // values too long or too many to be shown whole.
        if (values == txxx_values_by_description(tag.frames, name)) continue;
        if (repeats_view_custom(view, name, value)) continue;
        plan.custom.push_back({name, std::move(values)});
    }
    return {};
}

// A flagged frame of a changed field stays as it is, so the change is
// refused. A flagged TXXX may hide any description, so it guards catalog and
// barcode alike.
Status check_field_protection(const Id3v2Tag& tag, const EditPlan& plan) {
    // Looks at planned changes only, so flagged frames of untouched fields do no harm. The comment
    // field matches by frame id here, so a flagged COMM blocks it whatever its descriptor.
    for (const FieldChange& change : plan.fields) {
        const ModelledField& field = *change.field;
        for (const Id3Frame& frame : tag.frames) {
            if (!frame.flagged()) continue;
            const bool belongs = is_user_text_field(field)
                                     ? frame.id == "TXXX"
                                     : frame_matches_field(frame, field.key, field.frame);
            if (belongs) return fail("Flagged " + std::string(field.frame) + " cannot be edited");
        }
    }
    return {};
}

Status plan_artwork(const JsonValue& edits, const RichTagView& view, EditPlan& plan) {
    if (!edits.contains("__artwork")) return {};
    const JsonValue& artwork = edits["__artwork"];
    // Comparing before validating lets an echoed list through untouched, including placeholder
    // entries for pictures that could not be read.
    if (!artwork_differs_from_view(view, artwork)) return {};
    if (!artwork.is_array()) return fail(std::string(edit_rules::artwork_not_array_text));
    KELU_TRY(edit_rules::check_artwork_edit_count(artwork));
    plan.artwork = &artwork;
    return {};
}

// A repair is tied to the chapter list it should lead to, so "__chapterRepair" without
// "__chapters" is refused, and with both the repair path is taken. With neither, an empty result
// leaves the chapters as they are.
Result<ChapterEditResult> plan_chapters(const Id3v2Tag& tag, const JsonValue& edits) {
    if (edits.contains("__chapterRepair")) {
        if (!edits.contains("__chapters")) {
            return fail("Chapter repair requires its complete approved target");
        }
        return apply_chapter_repair(tag, edits["__chapterRepair"], edits["__chapters"]);
    }
    if (edits.contains("__chapters")) return apply_chapter_edits(tag, edits["__chapters"]);
    return ChapterEditResult{};
}

Status plan_frame_edits(const Id3v2Tag& tag, const JsonValue& edits, EditPlan& plan) {
    if (edits.contains("__lyrics")) {
        KELU_TRY_ASSIGN(plan.lyrics, apply_lyrics_edits(tag, edits["__lyrics"]));
    }
    KELU_TRY_ASSIGN(plan.chapters, plan_chapters(tag, edits));
    return {};
}

// Only the comment proper (a COMM frame with an empty descriptor) is the
// field's; comments with a descriptor stay.
Result<bool> is_plain_comment(const Id3Frame& frame) {
    const std::string_view body = frame.body();
    KELU_TRY_ASSIGN(const CommentParts parts, split_comment_frame(body));
    // The first body byte gives the text encoding. Reading it relies on the split above having
    // accepted the body.
    const auto encoding = static_cast<Id3TextEncoding>(body[0]);
    KELU_TRY_ASSIGN(const std::string descriptor, decode_descriptor(parts.descriptor, encoding));
    return trim_unicode_whitespace(descriptor).empty();
}

// Tells whether the frame at this index of tag.frames is replaced or cleared by the plan. An error
// means a COMM frame could not be judged, and it ends the whole edit instead of guessing.
Result<bool> drops_frame(const Id3Frame& frame, std::uint64_t position, const EditPlan& plan) {
    if (plan.lyrics.drop.contains(position) || plan.chapters.drop.contains(position)) return true;
    // A changed picture list drops every APIC frame, since append_artwork writes the full list
    // again and copies unchanged pictures from their stored bytes.
    if (frame.id == "APIC" && plan.artwork) return true;
    if (frame.id == "TXXX" && !plan.custom.empty()) {
        if (const auto text = decode_user_text_frame(frame)) {
            for (const CustomChange& change : plan.custom) {
                if (change.name == text->description) return true;
            }
        }
    }
    for (const FieldChange& change : plan.fields) {
        if (!frame_matches_field(frame, change.field->key, change.field->frame)) continue;
        if (frame.id != "COMM") return true;
        const auto plain = is_plain_comment(frame);
        // Passes on an error or a true. A comment with a descriptor falls through to the next
        // change and is kept.
        if (!plain || *plain) return plain;
    }
    return false;
}

// Appends one frame holding all values of the change. Call it with a non-empty list: a cleared
// field gets no frame at all.
void append_field_frame(std::string& area, const FieldChange& change, std::uint8_t version) {
    const ModelledField& field = *change.field;
    const std::string joined = join_frame_values(change.values);
    if (is_user_text_field(field)) {
        // Catalog and barcode have no frame id of their own; for them field.frame is the TXXX
        // description.
        append_id3_frame(area, "TXXX", user_text_frame_payload(field.frame, joined, version),
                         version);
        return;
    }
    if (field.key == "comment") {
        append_id3_frame(area, "COMM", comment_frame_payload(joined, version), version);
        return;
    }
    // Tags other than version 4 keep the year in TYER. Old frames under either id were dropped,
    // because frame_matches_field accepts both for this field.
    const std::string_view id = field.key == "year" && version != 4 ? "TYER" : field.frame;
    append_id3_frame(area, id, encode_id3_text(joined, version), version);
}

Status append_artwork(std::string& area, const JsonValue& pictures, const RichTagView& view,
                      const Id3v2Tag& tag) {
    // A view entry and a record can only be equal when they name the same
    // source, so each record is compared with one entry at most.
    std::unordered_map<std::uint64_t, const JsonValue*> shown;
    // The map points into the view, which must stay alive while the list is written.
    for (const JsonValue& entry : json_member(view, "artwork")) {
        if (const auto position = json_non_negative_integer(json_member(entry, "sourceIndex")))
            shown.emplace(*position, &entry);
    }
    std::uint64_t new_bytes = 0;
    for (const JsonValue& record : pictures) {
        const auto position = json_non_negative_integer(json_member(record, "sourceIndex"));
        const auto entry = position ? shown.find(*position) : shown.end();
        // With view entries for frames 2 and 5, the list [entry 5, entry 2 with a new description]
        // copies frame 5 byte for byte, then encodes a new picture from the second record. List
        // order becomes frame order.
        if (entry != shown.end() && json_equal(record, *entry->second)) {
            if (*position >= tag.frames.size()) return fail("Unknown picture source");
            area += tag.frames[*position].raw;
            continue;
        }
        KELU_TRY_ASSIGN(const edit_rules::ArtworkEdit picture,
                        edit_rules::parse_artwork_edit(record));
        // Only pictures encoded anew count towards the limit; copied ones do not.
        new_bytes += picture.data.size();
        if (new_bytes > edit_rules::max_artwork_edit_bytes)
            return fail(std::string(edit_rules::artwork_edit_bounds_text));
        append_id3_frame(area, "APIC",
                         picture_frame_payload(picture.mime, picture.type, picture.description,
                                               picture.data, tag.version),
                         tag.version);
    }
    return {};
}

// The frame area of the new tag: the kept frames as stored, then the new
// ones, and how many frames it holds.
struct FrameArea {
    std::string bytes;
    std::size_t frames = 0;
};

Result<FrameArea> build_frame_area(const Id3v2Tag& tag, const RichTagView& view,
                                   const EditPlan& plan) {
    const std::uint8_t version = tag.version;
    FrameArea area;
    for (std::size_t position = 0; position < tag.frames.size(); ++position) {
        const Id3Frame& frame = tag.frames[position];
        // Decided per frame from its original index, since the drop sets and picture sources refer
        // to positions in the old tag.
        KELU_TRY_ASSIGN(const bool dropped, drops_frame(frame, position, plan));
        if (dropped) continue;
        area.bytes += frame.raw;
        ++area.frames;
    }
    for (const FieldChange& change : plan.fields) {
        if (change.values.empty()) continue;
        append_field_frame(area.bytes, change, version);
        ++area.frames;
    }
    for (const CustomChange& change : plan.custom) {
        if (change.values.empty()) continue;
        append_id3_frame(
            area.bytes, "TXXX",
            user_text_frame_payload(change.name, join_frame_values(change.values), version),
            version);
        ++area.frames;
    }
    if (plan.artwork) {
        KELU_TRY(append_artwork(area.bytes, *plan.artwork, view, tag));
        // append_artwork writes exactly one frame per record when it succeeds, so the list size is
        // the frame count.
        area.frames += plan.artwork->size();
    }
    for (const FrameEditResult* edit : {&plan.chapters, &plan.lyrics}) {
        for (const NewFrame& frame : edit->add) {
            append_id3_frame(area.bytes, frame.id, frame.body, version);
        }
        area.frames += edit->add.size();
    }
    // Chapter byte offsets may point behind the tag: keep its length.
    if (next_chapter_frame(tag.frames) && tag.size >= tag_header_size &&
        area.bytes.size() < tag.size - tag_header_size) {
        // Fills up with zero bytes as padding. With a 10-byte header, a tag.size of 1034 and an
        // area of 900 bytes, 124 zeros are added. The size check before it keeps the subtraction
        // from wrapping, and a larger area is left uncut.
        area.bytes.resize(tag.size - tag_header_size, '\0');
    }
    return area;
}

}  // namespace

// Shared test for a changed picture list. Equality covers order and every member, so moving a
// picture counts as a change.
bool artwork_differs_from_view(const RichTagView& view, const JsonValue& artwork) {
    return !json_equal(artwork, json_member(view, "artwork"));
}

// Returns the first chapter frame in the span, or null. The pointer refers into the caller's
// frames and lives no longer than they do.
const Id3Frame* next_chapter_frame(std::span<const Id3Frame> frames) noexcept {
    const auto found = std::ranges::find_if(
        frames, [](const Id3Frame& frame) { return is_chapter_frame_id(frame.id); });
    return found == frames.end() ? nullptr : &*found;
}

Result<std::string> apply_rich_edits(const Id3v2Tag& tag, const RichTagEdits& edits) {
    // Callers hand over a decoded request object; anything else has no members to read.
    if (!edits.is_object()) return fail("Edits must be an object");
    // Built from the tag itself, not taken from the caller, so the comparisons rest on the frames
    // about to be rewritten.
    const RichTagView view = rich_tag_report(tag);
    EditPlan plan;
    KELU_TRY(plan_single_fields(edits, view, plan));
    KELU_TRY(plan_value_lists(edits, view, plan));
    KELU_TRY(plan_custom(tag, edits, view, plan));
    // Has to follow both field planners, so that it sees the final set of field changes.
    KELU_TRY(check_field_protection(tag, plan));
    KELU_TRY(plan_artwork(edits, view, plan));
    KELU_TRY(plan_frame_edits(tag, edits, plan));
    KELU_TRY_ASSIGN(const FrameArea area, build_frame_area(tag, view, plan));
    KELU_TRY_ASSIGN(std::string bytes, encode_id3v2_tag(tag.version, area.bytes));
    // A tag of more frames than a reader takes would be refused by the next
    // read, this system's own included: refuse to write it.
    if (area.frames > max_frames) return fail("Too many ID3 frames");
    return bytes;
}

}  // namespace kelu::id3
