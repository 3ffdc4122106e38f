/*
 * Converts a parsed tag to the plan's target version frame by frame and reports every decision.
 * The plan is checked and a possible date merge found first; then each frame, in tag order, is
 * dropped, archived, converted or left open as an issue, and its output is appended to one shared
 * frame area. The order matters, because a frame is refused when it repeats the identity of one
 * already written. Only when no issue is left does the frame area become a tag, which is parsed
 * again to describe the target.
 */
#include "kelu/tagtool/compatibility.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kelu/id3/rich.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/tagtool/compatibility_plan.hpp"
#include "kelu/tagtool/frame_conversion.hpp"
#include "kelu/tagtool/private_archive.hpp"
#include "kelu/tagtool/review_text.hpp"

namespace kelu::tagtool {
namespace {

constexpr std::string_view restored_note =
    "Original frame restored from private archive; original encoding retained";

// The note follows the plan's word, not the result: a frame that stays open still shows the note
// of the word that was tried. A restored frame gets restored_note instead.
std::string_view decision_note(Decision decision) {
    switch (decision) {
        case Decision::Auto:
            return "";
        case Decision::Drop:
            return "Explicitly discarded";
        case Decision::Archive:
            return "Original bytes retained privately; other players cannot use this archived "
                   "field";
        case Decision::First:
            return "Only the first value is retained; later values are discarded";
        case Decision::Literal:
            return "Legacy separators/references retained as literal text";
        case Decision::Split:
            return "Every legacy slash is interpreted as a value separator";
        case Decision::Reduce:
            return "Only the first timestamp is retained at the target version's supported "
                   "precision";
        case Decision::Merge:
            break;
    }
    return "Date/time combined into TDRC; content retained";
}

// TYER, TDAT and, when present, TIME of a version 2.3 tag folded into one
// TDRC frame written in the TYER frame's place.
struct TimestampMerge {
    // The TDRC frame is written when review_frame reaches this index; the frames in merged write
    // nothing, whether they come before or after it.
    std::size_t year_index = 0;
    std::vector<std::size_t> merged;  // the TDAT and TIME frames
    std::string combined;             // YYYY-MM-DD or YYYY-MM-DDTHH:MM
};

// TYER 2004 with TDAT 0605 (day 06, month 05) gives 2004-05-06, and TIME 1230 extends it to
// 2004-05-06T12:30. Without a merge the frames are converted one by one.
std::optional<TimestampMerge> find_timestamp_merge(const id3::Id3v2Tag& tag,
                                                   const CompatibilityPlan& plan) {
    if (tag.version != 3 || plan.target.version != 4) return std::nullopt;
    const auto year = single_text_frame_value(tag.frames, "TYER");
    const auto date = single_text_frame_value(tag.frames, "TDAT");
    const auto time = single_text_frame_value(tag.frames, "TIME");
    // Year and date are required, the time is not. A TIME frame that is flagged, repeated or
    // undecodable reads as absent, so the merge goes ahead and that frame is reviewed by itself;
    // one that reads but is no valid HHMM stops the merge.
    if (!year || !date || !is_valid_tdat_date(year->text, date->text)) return std::nullopt;
    if (time && !is_valid_time_hhmm(time->text)) return std::nullopt;
    // An answer for any of the frames is an answer for it alone.
    const auto answered = [&](std::size_t index) { return plan.resolutions[index].has_value(); };
    if (answered(year->index) || answered(date->index) || (time && answered(time->index)))
        return std::nullopt;
    TimestampMerge merge{
        year->index,
        {date->index},
        year->text + "-" + date->text.substr(2, 2) + "-" + date->text.substr(0, 2)};
    if (time) {
        merge.merged.push_back(time->index);
        merge.combined += "T" + time->text.substr(0, 2) + ":" + time->text.substr(2, 2);
    }
    return merge;
}

// A frame to write: its id and its complete bytes for the target version.
struct WrittenFrame {
    std::string id;
    std::string bytes;
};

// The bytes include the frame header, which text_frame_identity expects and the frame area needs,
// since it is a plain run of complete frames.
std::vector<WrittenFrame> serialise(const std::vector<ConvertedFrame>& frames,
                                    std::uint8_t version) {
    std::vector<WrittenFrame> written;
    for (const ConvertedFrame& frame : frames)
        written.push_back({frame.id, encode_converted_frame(frame.id, frame.payload, 0, version)});
    return written;
}

using IdentitySet = std::unordered_set<std::string>;

// Compares with frames already written and adds nothing; review_frame records the identities once
// the frames are accepted. A frame without an identity, such as PRIV, never counts as a repeat.
bool repeats_identity(const IdentitySet& identities, const std::vector<WrittenFrame>& frames) {
    for (const WrittenFrame& frame : frames) {
        const auto identity = text_frame_identity(frame.id, frame.bytes);
        if (identity && identities.contains(*identity)) return true;
    }
    return false;
}

struct Counts {
    // Also the position of the next issue, which decides the page it falls on.
    std::uint64_t unresolved = 0;
    // Conversions of frames whose review text was cut, so the user has not seen the whole content.
    // Dropped, archived and merged frames are not counted.
    std::uint64_t limited = 0;
    std::uint64_t archives = 0;
    std::uint64_t discarded = 0;
    std::uint64_t restored = 0;
};

// Everything one review builds up frame by frame.
struct Review {
    // Both are references, so the tag and the checked plan must outlive the review.
    const id3::Id3v2Tag& tag;
    const CompatibilityPlan& plan;
    std::optional<TimestampMerge> merge;
    IdentitySet identities = {};
    std::string frame_area = {};
    Counts counts = {};
    JsonValue issues = JsonValue::array();   // of the plan's page
    JsonValue changes = JsonValue::array();  // of the plan's page

    // Pages count from 0: with a page size of 50, positions 50 to 99 would be page 1. Changes are
    // placed by frame index but issues by their own running number, so one page may show issues
    // and changes of different frames.
    bool on_page(std::uint64_t position) const {
        return position / compatibility_page_size == plan.page;
    }
    bool merged(std::size_t index) const {
        return merge &&
               std::find(merge->merged.begin(), merge->merged.end(), index) != merge->merged.end();
    }
};

// The frames written for a frame that is neither dropped nor archived, or
// the reason it stays open (as the error).
struct PlannedFrames {
    std::vector<WrittenFrame> frames;
    bool restored = false;
};

// The order of the three attempts matters. An archive that can be restored is restored whatever
// the word, as drop and archive never get here; then comes the merged date; everything else,
// including a PRIV frame that cannot be restored, goes to the ordinary conversion. An error is not
// fatal: review_frame turns its message into the issue's reason.
Result<PlannedFrames> plan_frames(const Review& review, const id3::Id3Frame& frame,
                                  std::size_t index, Decision word) {
    const std::uint8_t version = review.plan.target.version;
    if (frame.id == "PRIV") {
        if (auto restored = restore_archived_frame(frame, version)) {
            if (restored->id == "CHAP" || restored->id == "CTOC")
                return fail(
                    "Chapter archive restoration requires explicit timing, offset and TOC "
                    "review");
            // The stored bytes go out unchanged, header included; this works because
            // restore_archived_frame accepts only archives made from a tag of the target version.
            return PlannedFrames{{{restored->id, std::move(restored->raw)}}, true};
        }
    }
    if (review.merge && index == review.merge->year_index) {
        KELU_TRY_ASSIGN(std::string payload,
                        reencode_payload_text(review.plan.target, review.merge->combined));
        return PlannedFrames{serialise(make_tdrc_frame(std::move(payload)), version)};
    }
    KELU_TRY_ASSIGN(const std::vector<ConvertedFrame> converted,
                    decide_frame_conversion(frame, review.tag.version, review.plan.target, word));
    return PlannedFrames{serialise(converted, version)};
}

// A cheap filter by identifier and versions. True only means the word is worth trying;
// issue_choices offers it after a trial conversion has succeeded.
bool candidate_applies(Decision candidate, std::string_view id, std::uint8_t source,
                       std::uint8_t target) {
    const bool v23_to_v24 = source == 3 && target == 4;
    switch (candidate) {
        case Decision::First:
            return id.starts_with('T');
        case Decision::Literal:
            return v23_to_v24 && (id == "TCON" || id_in_frame_list(slash_credit_ids, id));
        case Decision::Split:
            return v23_to_v24 && id_in_frame_list(slash_credit_ids, id);
        case Decision::Reduce:
            return target == 3 && (id == "TDRC" || id == "TDOR");
        default:
            return false;
    }
}

// "archive", "drop", then each word that would convert the frame without a
// duplicate.
JsonValue issue_choices(const Review& review, const id3::Id3Frame& frame) {
    JsonValue choices = JsonValue::array({"archive", "drop"});
    const TargetFormat& target = review.plan.target;
    for (const Decision candidate :
         {Decision::First, Decision::Literal, Decision::Split, Decision::Reduce}) {
        if (!candidate_applies(candidate, frame.id, review.tag.version, target.version)) continue;
        // The trial's frames are thrown away. For a second TIT2 frame after one was written,
        // "first" may convert, but its identity "TIT2" is already taken, so that word is not
        // offered and "archive" and "drop" remain.
        const auto converted =
            decide_frame_conversion(frame, review.tag.version, target, candidate);
        if (converted &&
            !repeats_identity(review.identities, serialise(*converted, target.version)))
            choices.push_back(std::string(decision_word(candidate)));
    }
    return choices;
}

void add_review_members(JsonValue& entry, const ReviewText& text, const id3::Id3Frame& frame) {
    entry["text"] = text.text;
    entry["reviewLimited"] = text.limited;
    entry["bytes"] = std::uint64_t{frame.body().size()};
}

// The choices depend on the identities written so far, so the entry has to be built at the frame's
// own turn, not after the loop.
JsonValue issue_entry(const Review& review, std::size_t index, const id3::Id3Frame& frame,
                      std::string reason, Decision word, const ReviewText& text) {
    JsonValue issue = JsonValue::object();
    issue["index"] = std::uint64_t{index};
    issue["frame"] = frame.id;
    issue["reason"] = std::move(reason);
    issue["choices"] = issue_choices(review, frame);
    issue["selected"] = std::string(decision_word(word));
    add_review_members(issue, text, frame);
    return issue;
}

// "output" lists the identifiers written: PRIV for an archived frame, none for a dropped frame or
// one still open.
JsonValue change_entry(std::size_t index, const id3::Id3Frame& frame,
                       const std::vector<WrittenFrame>& written, Decision word,
                       std::string_view note, const ReviewText& text) {
    JsonValue output = JsonValue::array();
    for (const WrittenFrame& frame_written : written) output.push_back(frame_written.id);
    JsonValue change = JsonValue::object();
    change["index"] = std::uint64_t{index};
    change["frame"] = frame.id;
    change["output"] = std::move(output);
    change["action"] = std::string(decision_word(word));
    change["note"] = std::string(note);
    add_review_members(change, text, frame);
    return change;
}

// Has no "output" or text members, since the content is written by the TYER frame, whose own
// change lists TDRC.
JsonValue merge_entry(std::size_t index, const id3::Id3Frame& frame) {
    JsonValue change = JsonValue::object();
    change["index"] = std::uint64_t{index};
    change["frame"] = frame.id;
    change["action"] = "merge";
    change["note"] = std::string(decision_note(Decision::Merge));
    return change;
}

// Decides one frame, records its issue and its change, and appends what it
// writes to the frame area.
Status review_frame(Review& review, std::size_t index) {
    const id3::Id3Frame& frame = review.tag.frames[index];
    const ReviewText text = review_frame_text(frame);
    // Returns before any counting: a merged frame is neither converted nor discarded by itself.
    if (review.merged(index)) {
        if (review.on_page(index)) review.changes.push_back(merge_entry(index, frame));
        return {};
    }
    const Decision word = review.plan.resolutions[index].value_or(Decision::Auto);
    if (text.limited && word != Decision::Drop && word != Decision::Archive)
        ++review.counts.limited;
    std::vector<WrittenFrame> written;
    std::string_view note = decision_note(word);
    if (word == Decision::Drop) {
        ++review.counts.discarded;
    } else if (word == Decision::Archive) {
        // Needs no duplicate check, because a PRIV frame has no identity.
        written.push_back({"PRIV", archive_frame_privately(frame, review.tag.version,
                                                           review.plan.target.version)});
        ++review.counts.archives;
    } else {
        auto planned = plan_frames(review, frame, index, word);
        // A conversion that succeeds but repeats an earlier frame is made into an error, so it
        // takes the same path as one that failed and becomes an issue. Restored frames are checked
        // too.
        if (planned && repeats_identity(review.identities, planned->frames))
            planned = fail("Conversion would produce a duplicate text frame");
        if (!planned) {
            // The count is tested before it is raised, so the first issue has position 0. Issues
            // on other pages are still counted, which keeps "ready" independent of the page asked
            // for.
            if (review.on_page(review.counts.unresolved))
                review.issues.push_back(
                    issue_entry(review, index, frame, planned.error().message, word, text));
            ++review.counts.unresolved;
        } else {
            written = std::move(planned->frames);
            if (planned->restored) {
                note = restored_note;
                ++review.counts.restored;
            }
        }
    }
    // An open frame has written nothing and so reserves no identity. If the first of two TIT2
    // frames is open, the second can be written; once an answer lets the first through, the second
    // becomes the duplicate.
    for (const WrittenFrame& frame_written : written) {
        if (auto identity = text_frame_identity(frame_written.id, frame_written.bytes))
            review.identities.insert(std::move(*identity));
        review.frame_area += frame_written.bytes;
    }
    if (review.on_page(index))
        review.changes.push_back(change_entry(index, frame, written, word, note, text));
    // Tested after every frame, so growth stops at the first one past the limit. Unlike an issue,
    // this fails the whole call and no report is made.
    if (review.frame_area.size() > id3::max_tag_size)
        return fail(
            "Converted ID3 tag exceeds 16 MiB; choose a smaller representation or review "
            "individual archives");
    return {};
}

// Moves the issues and changes out of the review, so it can be called only once, after the last
// frame.
JsonValue report_of(Review& review, JsonValue target) {
    const Counts& counts = review.counts;
    const std::uint64_t frame_count = review.tag.frames.size();
    JsonValue report = JsonValue::object();
    report["ok"] = true;
    report["ready"] = counts.unresolved == 0;
    report["sourceVersion"] = std::uint64_t{review.tag.version};
    report["targetVersion"] = std::uint64_t{review.plan.target.version};
    report["encoding"] = review.plan.encoding;
    report["encodingScope"] =
        "Converted text only; opaque and restored frames retain their original bytes";
    report["frameCount"] = frame_count;
    report["unresolved"] = counts.unresolved;
    report["limitedConversions"] = counts.limited;
    report["archives"] = counts.archives;
    report["discarded"] = counts.discarded;
    report["restored"] = counts.restored;
    report["issueCount"] = counts.unresolved;
    report["page"] = review.plan.page;
    report["pageSize"] = std::uint64_t{compatibility_page_size};
    report["issues"] = std::move(review.issues);
    // Equals the number of frames because each frame has exactly one change, merged and open ones
    // included, though only those on the page are listed.
    report["changeCount"] = frame_count;
    report["changes"] = std::move(review.changes);
    report["target"] = std::move(target);
    return report;
}

}  // namespace

// Takes a complete frame with its header. TXXX frames are told apart by their decoded description,
// so the same description in Latin-1 and in UTF-16 gives one identity; the other text frames and
// IPLS may occur once per identifier. A TXXX frame too short or undecodable has no identity and is
// never treated as a duplicate.
std::optional<std::string> text_frame_identity(std::string_view id, std::string_view frame) {
    if (id == "TXXX") {
        if (frame.size() < id3::frame_header_size + 1) return std::nullopt;
        const auto encoding = static_cast<id3::Id3TextEncoding>(frame[id3::frame_header_size]);
        const auto parts =
            id3::split_text_terminator(frame.substr(id3::frame_header_size + 1), encoding);
        if (!parts) return std::nullopt;
        const auto description = id3::decode_descriptor(parts->before, encoding);
        if (!description) return std::nullopt;
        return "TXXX:" + *description;
    }
    if (id == "IPLS" || id.starts_with('T')) return std::string(id);
    return std::nullopt;
}

Result<CompatibilityOutcome> convert_compatibility(const id3::Id3v2Tag& tag,
                                                   const JsonValue& plan) {
    // The frame count is passed in because resolutions is indexed by frame position throughout the
    // review.
    KELU_TRY_ASSIGN(const CompatibilityPlan checked,
                    read_compatibility_plan(plan, tag.frames.size()));
    Review review{tag, checked, find_timestamp_merge(tag, checked)};
    for (std::size_t index = 0; index < tag.frames.size(); ++index)
        KELU_TRY(review_frame(review, index));

    CompatibilityOutcome outcome;
    // Stays null while an issue is open; the outcome's tag then stays empty as well.
    JsonValue target;
    if (review.counts.unresolved == 0) {
        KELU_TRY_ASSIGN(outcome.tag,
                        encode_converted_tag(checked.target.version, review.frame_area));
        // The tag already holds these bytes, so the copy is let go before parsing needs memory of
        // its own.
        review.frame_area = std::string();
        // The target is described from the finished bytes rather than from the review's records,
        // so it shows what the plain parser reads; a tag it refuses fails the call.
        KELU_TRY_ASSIGN(const id3::Id3v2Tag converted, id3::parse_id3v2_tag(outcome.tag));
        target = id3::rich_tag_report(converted);
    }
    outcome.report = report_of(review, std::move(target));
    return outcome;
}

}  // namespace kelu::tagtool
