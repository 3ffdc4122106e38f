// The MP4 adapter: the inspection (the box walk, which reads the item list,
// and its report), and edits: planned against the atoms as read, written only
// when they change something and the layout can be kept, then read back.
#include <string>
#include <vector>

#include "format_adapters.hpp"
#include "ilst_edits.hpp"
#include "ilst_report.hpp"
#include "mp4_boxes.hpp"
#include "mp4_offsets.hpp"
#include "mp4_readback.hpp"
#include "mp4_save.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view preserving_adapter_text =
    "MP4 locale/flags or unmodeled child data require a preserving adapter; original retained";
constexpr std::string_view outside_media_text =
    "MP4 chunk offsets point outside the media data; original retained";

// Everything is checked and planned before the first write: the edited
// list's metadata bounds, the media layout and the span.
Result<std::vector<IlstAtom>> save_and_read_back(const media_io::CallerStream& stream,
                                                 std::uint64_t length, const Mp4WalkState& walked,
                                                 const std::vector<IlstAtom>& wanted) {
    KELU_TRY(check_mp4_metadata_limits(wanted));
    KELU_TRY_ASSIGN(const Mp4MediaLayout before, read_mp4_media_layout(stream, length));
    if (!chunk_offsets_in_media(before)) return fail(std::string(outside_media_text));
    KELU_TRY_ASSIGN(const Mp4SavePlan plan,
                    plan_mp4_save(stream, length, walked.ilst_path, wanted));
    KELU_TRY_ASSIGN(const Mp4MediaLayout after,
                    shifted_mp4_media_layout(before, plan.old_end(), plan.delta()));
    KELU_TRY(write_mp4_save(stream, plan, before, after));
    return read_back_mp4_save(stream, wanted, after);
}

}  // namespace

Result<JsonValue> run_mp4_ilst_adapter(const media_io::CallerStream& stream,
                                       const media_io::MediaEdits& edits, ReportScope scope) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    Mp4WalkState state;
    KELU_TRY(walk_mp4_boxes(stream, 0, length, 0, state));
    KELU_TRY(check_mp4_metadata_limits(state.atoms));
    if (edits) {
        KELU_TRY_ASSIGN(const std::vector<IlstAtom> wanted, apply_mp4_edits(state.atoms, *edits));
        if (wanted != state.atoms) {
            if (state.nonstandard_layout) return fail(std::string(preserving_adapter_text));
            KELU_TRY_ASSIGN(const std::vector<IlstAtom> written,
                            save_and_read_back(stream, length, state, wanted));
            return mp4_ilst_report(written);
        }
    }
    // What the layout changes is none of the custom items.
    if (scope == ReportScope::CustomItems) return mp4_custom_items_report(state.atoms);
    KELU_TRY_ASSIGN(JsonValue report, mp4_ilst_report(state.atoms));
    if (state.nonstandard_layout) mark_mp4_report_read_only(report);
    return report;
}

}  // namespace kelu::media
