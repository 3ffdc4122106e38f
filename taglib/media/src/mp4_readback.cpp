/*
 * Reads a just-saved MP4 stream back from byte 0 and compares its item atoms, then its media
 * layout, with what the save meant to write.
 */
#include "mp4_readback.hpp"

#include <string>

#include "mp4_boxes.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view atom_mismatch_text =
    "MP4 native atom readback mismatch; staged stream must not be published";
constexpr std::string_view offset_mismatch_text =
    "MP4 chunk offset readback mismatch; staged stream must not be published";

}  // namespace

Result<std::vector<IlstAtom>> read_back_mp4_save(const media_io::CallerStream& stream,
                                                 const std::vector<IlstAtom>& written,
                                                 const Mp4MediaLayout& expected) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    Mp4WalkState state;
    KELU_TRY(walk_mp4_boxes(stream, 0, length, 0, state));
    KELU_TRY(check_mp4_metadata_limits(state.atoms));
    // Vector comparison also covers count and order, so the same atoms in another order fail here.
    if (state.nonstandard_layout || state.atoms != written)
        return fail(std::string(atom_mismatch_text));
    KELU_TRY_ASSIGN(const Mp4MediaLayout layout, read_mp4_media_layout(stream, length));
    // Matching `expected` shows only that the save did what was planned; the second test judges
    // the offsets themselves against the media payloads.
    if (layout != expected || !chunk_offsets_in_media(layout))
        return fail(std::string(offset_mismatch_text));
    return std::move(state.atoms);
}

}  // namespace kelu::media
