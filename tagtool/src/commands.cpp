/*
 * Runs one parsed command against its file and gives back the report as JSON. run_command picks
 * the runner, which opens the file, reads just the leading tag or the tail, then the plan if the
 * command has one, and keeps only the report of the outcome. The audio file is read before the
 * plan, so a bad file is reported ahead of a bad plan. exit_status_after_report later turns that
 * same report into the exit status.
 */
#include "kelu/tagtool/commands.hpp"

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/tagtool/audio_input.hpp"
#include "kelu/tagtool/compatibility.hpp"
#include "kelu/tagtool/id3v1_plan.hpp"
#include "kelu/tagtool/id3v1_review.hpp"
#include "kelu/tagtool/inspect.hpp"
#include "kelu/tagtool/legacy_plan.hpp"
#include "kelu/tagtool/plan_input.hpp"

namespace kelu::tagtool {
namespace {

Result<id3::Id3v2Tag> read_plain_tag(const ReadOnlyFile& file) {
    KELU_TRY_ASSIGN(const std::string bytes, read_leading_tag(file, HeaderRule::Plain));
    return id3::parse_id3v2_tag(bytes);
}

Result<std::string> read_id3v1_tail_of(const std::string& path) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    return read_id3v1_tail(file);
}

Result<JsonValue> run_inspect(const CommandLine& line) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(line.file));
    KELU_TRY_ASSIGN(const id3::Id3v2Tag tag, read_plain_tag(file));
    return inspect_report(tag);
}

Result<JsonValue> run_compatibility(const CommandLine& line) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(line.file));
    KELU_TRY_ASSIGN(const id3::Id3v2Tag tag, read_plain_tag(file));
    // parse_command_line demands two operands for this command, so the empty path is used only for
    // a command line built some other way.
    KELU_TRY_ASSIGN(const JsonValue plan,
                    read_plan(line.plan.value_or(""), PlanKind::Compatibility));
    // The converted tag's bytes are the review's to show, never to write.
    KELU_TRY_ASSIGN(CompatibilityOutcome outcome, convert_compatibility(tag, plan));
    // The report is a member of a local, which a plain return would copy; hence the explicit move.
    return std::move(outcome.report);
}

Result<JsonValue> run_id3v1(const CommandLine& line) {
    // The file is closed before the plan is read.
    KELU_TRY_ASSIGN(const std::string tail, read_id3v1_tail_of(line.file));
    // This review has no "ready" member, so exit_status_after_report gives 0 for it.
    if (!line.plan) return review_id3v1_tail(tail);
    KELU_TRY_ASSIGN(const JsonValue plan, read_plan(*line.plan, PlanKind::Id3v1));
    KELU_TRY_ASSIGN(Id3v1PlanOutcome outcome, apply_id3v1_plan(tail, plan));
    return std::move(outcome.report);
}

Result<JsonValue> run_legacy(const CommandLine& line) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(line.file));
    KELU_TRY_ASSIGN(const std::string bytes, read_leading_tag(file, HeaderRule::Legacy));
    if (!line.plan) return id3::review_legacy_tag(bytes);
    // Not const, because convert_legacy_tag takes the plan by value and it is moved in.
    KELU_TRY_ASSIGN(JsonValue plan, read_plan(*line.plan, PlanKind::Legacy));
    KELU_TRY_ASSIGN(LegacyPlanOutcome outcome, convert_legacy_tag(bytes, std::move(plan)));
    return std::move(outcome.report);
}

}  // namespace

Result<JsonValue> run_command(const CommandLine& line) {
    switch (line.command) {
        case Command::Inspect:
            return run_inspect(line);
        case Command::Compatibility:
            return run_compatibility(line);
        case Command::Id3v1:
            return run_id3v1(line);
        case Command::Legacy:
            break;
    }
    return run_legacy(line);
}

int exit_status_after_report(Command command, const JsonValue& report) {
    const JsonValue& ready = json_member(report, "ready");
    const bool is_ready = ready.is_boolean() && ready.get<bool>();
    switch (command) {
        case Command::Inspect:
            return 0;
        case Command::Compatibility:
            return is_ready ? 0 : 2;
        case Command::Id3v1:
        case Command::Legacy:
            break;
    }
    // A report without "ready" counts as success here, unlike a compatibility report: {} gives 0
    // here and 2 there, while {"ready":false} gives 2 for both.
    const bool has_ready = report.is_object() && report.contains("ready");
    return has_ready && !is_ready ? 2 : 0;
}

}  // namespace kelu::tagtool
