/*
 * Converts a legacy ID3 tag in two steps: it is first normalized, then passed with the plan
 * through convert_compatibility. The plan's two structural answers are taken out before that, and
 * the resulting report is extended with source details. As long as either answer is open, the
 * outcome is not ready and has no tag. If the conversion is ready and archiving was chosen, the
 * source bytes are added in a PRIV frame and the result is parsed again for the report.
 */
#include "kelu/tagtool/legacy_plan.hpp"

#include <algorithm>
#include <optional>

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/tagtool/compatibility.hpp"
#include "kelu/tagtool/frame_conversion.hpp"
#include "kelu/tagtool/private_archive.hpp"

namespace kelu::tagtool {
namespace {

constexpr std::string_view archived_frame_note =
    "Normalized frame archived privately; exact input bytes require the complete source "
    "archive";
constexpr std::string_view source_archive_scope =
    "Complete original leading tag bytes only; audio/trailers are not included. Private "
    "archive is not player-readable.";

// The plan's answers to the two decisions only a legacy source needs.
struct StructuralAnswers {
    // False is the same as no answer: only true settles this one, whereas archive_source is
    // settled by either value.
    bool normalize = false;
    std::optional<bool> archive_source;  // none while undecided

    // Gives 0 to 2: a plan with normalize true and no archiveSource leaves 1 open, and
    // archiveSource false would close it.
    std::uint64_t open() const { return (normalize ? 0 : 1) + (archive_source ? 0 : 1); }
};

// Takes the two members out of the plan; each removal moves the plan's last
// member into its place, and the review sees the rest in that order.
Result<StructuralAnswers> take_structural_answers(JsonValue& plan) {
    StructuralAnswers answers;
    if (const auto normalize = take_member(plan, "normalize")) {
        if (!normalize->is_boolean()) return fail("Normalize must be a boolean");
        answers.normalize = normalize->get<bool>();
    }
    if (const auto archive = take_member(plan, "archiveSource")) {
        if (!archive->is_boolean()) return fail("ArchiveSource must be a boolean");
        answers.archive_source = archive->get<bool>();
    }
    return answers;
}

JsonValue source_frame_ids_of_page(const id3::LegacyNormalization& normalized, std::uint64_t page) {
    const std::vector<std::string>& ids = normalized.source_frame_ids;
    // A page past the end starts at the list's size, so the loop does not run and the page is
    // empty.
    const std::size_t first = std::min(page * compatibility_page_size, std::uint64_t{ids.size()});
    const std::size_t last = std::min(first + compatibility_page_size, ids.size());
    JsonValue page_ids = JsonValue::array();
    for (std::size_t i = first; i < last; ++i) page_ids.push_back(ids[i]);
    return page_ids;
}

// What the normalisation did to the frame of each entry.
void add_source_frames(JsonValue& entries, const id3::LegacyNormalization& normalized) {
    for (JsonValue& entry : entries) {
        // The index selects from both lists without a bounds check, so it must be the frame's
        // position in the normalized tag.
        const auto index = entry["index"].get<std::size_t>();
        if (entry.value("action", "") == "archive") entry["note"] = archived_frame_note;
        entry["sourceFrame"] = normalized.source_frame_ids[index];
        entry["normalization"] = normalized.frame_notes[index];
    }
}

// The converted tag with the whole-source archive after its last frame and
// its header's size grown to match.
Result<std::string> with_source_archive(std::string tag, std::string_view source,
                                        std::uint8_t version) {
    const std::string frame =
        id3::encode_frame_with_flags("PRIV", whole_source_archive_payload(source), 0, version);
    // The header does not count itself: a 1010-byte tag and a 500-byte frame give 1000 + 500 =
    // 1500.
    const std::uint64_t size = tag.size() - id3::tag_header_size + frame.size();
    if (size > id3::max_tag_size)
        return fail(
            "Original-tag archive would exceed the 16 MiB target bound; explicitly omit the "
            "archive or reduce other output");
    tag += frame;
    // Syncsafe bytes carry seven bits each, so 1500 is stored as 00 00 0B 5C; the size field
    // starts at byte 6 of the header.
    const auto stored = id3::write_syncsafe_int(size);
    tag.replace(6, stored.size(), stored.data(), stored.size());
    return tag;
}

}  // namespace

Result<LegacyPlanOutcome> convert_legacy_tag(std::string_view tag_bytes, JsonValue plan) {
    KELU_TRY_ASSIGN(const id3::LegacyNormalization normalized,
                    id3::normalize_legacy_tag(tag_bytes));
    // Must run before convert_compatibility, which gets the same plan without the two members.
    KELU_TRY_ASSIGN(const StructuralAnswers answers, take_structural_answers(plan));
    KELU_TRY_ASSIGN(CompatibilityOutcome converted, convert_compatibility(normalized.tag, plan));

    LegacyPlanOutcome outcome{std::move(converted.report), std::move(converted.tag)};
    JsonValue& report = outcome.report;
    report["sourceVersion"] = std::uint64_t{normalized.source_version};
    report["sourceFlags"] = std::uint64_t{normalized.source_flags};
    report["sourceBytes"] = std::uint64_t{normalized.source_bytes.size()};
    report["normalizationNotes"] = normalized.notes;
    report["sourceFrameIds"] =
        source_frame_ids_of_page(normalized, report["page"].get<std::uint64_t>());
    add_source_frames(report["changes"], normalized);
    add_source_frames(report["issues"], normalized);
    report["normalizeAcknowledged"] = answers.normalize;
    report["sourceArchiveDecision"] =
        answers.archive_source ? JsonValue(*answers.archive_source) : JsonValue();
    report["sourceArchiveScope"] = source_archive_scope;
    report["structuralUnresolved"] = answers.open();
    // Runs before the archive test, which reads ready: an undecided plan may convert without
    // issues, yet must not give out a tag.
    if (answers.open() != 0) {
        report["ready"] = false;
        report["target"] = nullptr;
        outcome.tag.clear();
    }
    // Comparing the optional with true gives false for both an undecided answer and a refusal.
    const bool archive = report["ready"] == true && answers.archive_source == true;
    if (archive) {
        const auto version = report["targetVersion"].get<std::uint8_t>();
        KELU_TRY_ASSIGN(outcome.tag, with_source_archive(std::move(outcome.tag),
                                                         normalized.source_bytes, version));
        // The target made by the conversion lacks the new frame, so it is rebuilt from the final
        // bytes; a parse failure fails the call.
        KELU_TRY_ASSIGN(const id3::Id3v2Tag archived, id3::parse_id3v2_tag(outcome.tag));
        report["target"] = id3::rich_tag_report(archived);
    }
    report["sourceArchived"] = archive;
    return outcome;
}

}  // namespace kelu::tagtool
