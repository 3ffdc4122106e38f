/*
 * Turns an edit request on a parsed DSDIFF file into byte spans, writes them and checks the result
 * by parsing the stream again. edit_dff first settles whether there is anything to do, then
 * applies the edits to an ID3 tag in memory and plans in order of dependency: the native text and
 * the ID3 chunk first, then the chapter offsets, the new length and the DST index, which depend on
 * how far those two move the bytes. write_spans carries out the finished plan, and read_back
 * compares the new report with the view of the planned tag.
 */
#include "dff_edits.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "dff_native_texts.hpp"
#include "dff_report.hpp"
#include "dff_spans.hpp"
#include "id3_container_edits.hpp"
#include "kelu/bytes.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/rich_edits.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/media_io/span_writer.hpp"

namespace kelu::containers {
namespace {

constexpr Id3EditTexts dff_edit_texts = {"Unknown DFF value field", "Unknown/invalid DFF field"};
// Kept in the order of dff_native_keys, because working_tag uses one index for this table and for
// layout.native_text.
constexpr std::array<std::string_view, 2> native_frame_ids = {"TIT2", "TPE1"};
// The members the read-back must show as the written tag's view does.
constexpr std::array<std::string_view, 6> readback_members = {"fields",   "custom",   "artwork",
                                                              "multiple", "chapters", "lyrics"};
constexpr std::uint8_t utf8_encoding = 3;

// Without the member the policy is a default DffPolicy. A named action also sets the second value
// to true, which edit_dff and synced_text read as `given` to tell a requested sync from a default
// one.
Result<DffPolicy> take_dff_policy(JsonValue& request) {
    const std::optional<JsonValue> member = take_member(request, "__dff");
    if (!member) return DffPolicy{};
    if (!member->is_object()) return fail("DFF policy must be an object");
    // The object must hold "native" and nothing else, so {"native": "sync", "x": 1} is refused
    // instead of having its second key ignored.
    if (member->size() != 1 || !member->contains("native")) return fail("Unknown DFF policy key");
    const JsonValue& native = (*member)["native"];
    if (!native.is_string()) return fail("DFF policy needs a native action");
    const std::string& action = native.get_ref<const std::string&>();
    if (action == "sync") return DffPolicy{DffNativePolicy::Sync, true};
    if (action == "preserve") return DffPolicy{DffNativePolicy::Preserve, true};
    if (action == "remove") return DffPolicy{DffNativePolicy::Remove, true};
    return fail("Unknown DFF native policy");
}

// The tag the edit starts from: the ID3 chunk's, or for a file without one
// a tag holding the native title and artist.
Result<id3::Id3v2Tag> working_tag(const DffLayout& layout) {
    // Without an ID3 chunk the payload is empty, but the parse still runs: its tag supplies the
    // version that the frames below are made with.
    KELU_TRY_ASSIGN(id3::Id3v2Tag tag, id3::parse_id3v2_tag(layout.id3_payload));
    if (layout.has_id3) return tag;
    for (std::size_t index = 0; index < native_frame_ids.size(); ++index) {
        const std::optional<std::string>& text = layout.native_text[index];
        if (!text || text->empty()) continue;
        // The body of an ID3 text frame starts with its encoding byte, so the title "Abc" becomes
        // 03 41 62 63.
        const std::string body = static_cast<char>(utf8_encoding) + *text;
        tag.frames.push_back(id3::make_id3_frame(native_frame_ids[index], body, 0, tag.version));
    }
    return tag;
}

bool non_empty_list(const JsonValue& view, std::string_view member) {
    const JsonValue& list = json_member(view, member);
    return list.is_array() && !list.empty();
}

// Whether a view holds more than a native title and artist can carry.
bool needs_id3_tag(const JsonValue& view) {
    for (std::string_view member : {"artwork", "custom", "chapters", "lyrics"}) {
        if (non_empty_list(view, member)) return true;
    }
    // An empty value needs no storage: an empty album calls for no tag, a filled one does.
    for (const auto& [key, value] : json_member(view, "fields").items()) {
        if (key != "title" && key != "artist" && value != "") return true;
    }
    // A native sub-chunk stores a single text, so two artists do not fit into "DIAR".
    for (std::string_view key : dff_native_keys) {
        const JsonValue& values = json_member(json_member(view, "multiple"), key);
        if (values.is_array() && values.size() > 1) return true;
    }
    return false;
}

// An ID3 chunk that exists is replaced just when its frames changed. Without one, content beyond a
// native title and artist forces a new chunk whatever the policy; otherwise the policy decides
// where the two texts live.
bool builds_id3_span(const DffLayout& layout, const JsonValue& new_view, DffPolicy policy,
                     bool tag_changed) {
    if (layout.has_id3) return tag_changed;
    if (needs_id3_tag(new_view)) return true;
    switch (policy.native) {
        case DffNativePolicy::Sync:
            // With native text present the edit goes into "DIIN": changing the title "A" to "B"
            // rewrites "DITI" and adds no ID3 chunk.
            return tag_changed && !has_dff_native_text(layout);
        case DffNativePolicy::Remove:
            // The text being dropped from "DIIN" has to survive in the tag. working_tag has
            // already put it there, so the frames can be unchanged, and testing tag_changed alone
            // would lose it.
            return tag_changed || has_dff_native_text(layout);
        case DffNativePolicy::Preserve:
            break;
    }
    return tag_changed;
}

Status write_spans(const media_io::CallerStream& stream, const DffSpanPlan& plan,
                   std::uint64_t new_length) {
    std::vector<const DffSpan*> spans = plan.planned();
    // A pass of its own, so that an oversized span is refused before the first replacement and not
    // between two of them.
    for (const DffSpan* span : spans) {
        if (span->new_bytes.size() > max_dff_payload_bytes) {
            return fail("DFF changed metadata exceeds the complete 16 MiB span budget");
        }
    }
    // From the end of the file towards its start, so that every span is
    // still where the file as read had it when its turn comes.
    std::ranges::stable_sort(
        spans, [](const DffSpan* a, const DffSpan* b) { return a->offset > b->offset; });
    for (const DffSpan* span : spans) {
        KELU_TRY(
            media_io::replace_stream_span(stream, span->offset, span->old_length, span->new_bytes));
    }
    // The form size leaves out the 12 bytes of the form id and of the size field itself, so a new
    // length of 1040 is stored as 1028. Eight bytes replace eight, so this write moves nothing.
    std::string form_size;
    append_be64(form_size, new_length - 12);
    return media_io::replace_stream_span(stream, dff_form_size_offset, form_size.size(), form_size);
}

Result<JsonValue> read_back(const media_io::CallerStream& stream, std::uint64_t new_length,
                            const JsonValue& final_view) {
    KELU_TRY_ASSIGN(const DffLayout written, parse_dff(stream));
    KELU_TRY_ASSIGN(JsonValue report, dff_report(written));
    const bool shows_tag = std::ranges::all_of(readback_members, [&](std::string_view member) {
        return json_equal(json_member(report, member), json_member(final_view, member));
    });
    // A read-only report means that the written stream parsed with an oddity, which counts as a
    // failed write just as a wrong length or a differing member does.
    if (json_member(report, "sourceReadOnly") == true || written.file_length != new_length ||
        !shows_tag) {
        return fail("DFF complete metadata/index readback failed");
    }
    return report;
}

}  // namespace

Result<JsonValue> edit_dff(const media_io::CallerStream& stream, const DffLayout& layout,
                           JsonValue report, const JsonValue& edits) {
    KELU_TRY(media_io::require_edit_object(edits));
    JsonValue request = edits;
    KELU_TRY_ASSIGN(const DffPolicy policy, take_dff_policy(request));
    // A requested sync can mean work without a single field edit, when the report and "DIIN"
    // disagree. It needs a "DIIN" to bring into step.
    const bool sync_needed = policy.given && policy.native == DffNativePolicy::Sync &&
                             layout.diin && native_text_needs_sync(report, layout.native_text);
    KELU_TRY_ASSIGN(const bool changes, id3_edits_change_report(request, report, dff_edit_texts));
    const bool removes_native =
        policy.native == DffNativePolicy::Remove && has_dff_native_text(layout);
    if (!changes && !sync_needed && !removes_native) return report;
    if (json_member(report, "sourceReadOnly") == true) {
        return fail("DFF metadata is read only; unchanged copies preserve exact bytes");
    }

    KELU_TRY_ASSIGN(const id3::Id3v2Tag working, working_tag(layout));
    KELU_TRY_ASSIGN(std::string new_tag, id3::apply_rich_edits(working, request));
    // The new tag is parsed so that its frames can be compared with those of the working tag; a
    // request that ends in equal frames counts as no tag change.
    KELU_TRY_ASSIGN(const id3::Id3v2Tag rewritten, id3::parse_id3v2_tag(new_tag));
    const JsonValue new_view = id3::rich_tag_report(rewritten);
    DffSpanPlan plan;
    KELU_TRY_ASSIGN(plan.native, edit_dff_native_text(stream, layout, report, new_view, policy));
    if (builds_id3_span(layout, new_view, policy, rewritten.frames != working.frames)) {
        KELU_TRY_ASSIGN(plan.id3, build_dff_id3_span(stream, layout, new_tag));
    }
    // A request can pass the checks above and still leave both chunks as they are; the given
    // report then stands and nothing is written.
    if (!plan.native && !plan.id3) return report;
    KELU_TRY(
        relocate_dff_chapters(stream, layout, new_tag, non_empty_list(new_view, "chapters"), plan));
    // new_tag is parsed again after the chapter step, so that the read-back is held against the
    // relocated offsets and not against new_view.
    KELU_TRY_ASSIGN(const id3::Id3v2Tag final_tag, id3::parse_id3v2_tag(new_tag));
    const JsonValue final_view = id3::rich_tag_report(final_tag);
    const std::vector<DffShift> shifts = plan.shifts();
    // The end of the file is moved like a stored offset: 1000 with 40 bytes added before it gives
    // 1040. The index span is planned after this, so it must keep the length of the old index for
    // the figure to hold.
    KELU_TRY_ASSIGN(const std::uint64_t new_length,
                    relocate_dff_offset(shifts, layout.file_length));
    KELU_TRY_ASSIGN(plan.index, build_dff_index_span(stream, layout, shifts));

    KELU_TRY(write_spans(stream, plan, new_length));
    return read_back(stream, new_length, final_view);
}

}  // namespace kelu::containers
