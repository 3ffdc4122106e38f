// The adapter's core: checks the request, tells the container and hands the
// stream to exactly one format adapter.
#pragma once

#include <cstdint>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/media_io/callback_types.hpp"
#include "kelu/result.hpp"
#include "report_scope.hpp"

namespace kelu::media {

inline constexpr std::uint64_t max_audio_stream_bytes = 4294967296;
inline constexpr std::string_view invalid_edit_span_text = "Invalid edit span";
inline constexpr std::string_view audio_stream_bounds_text = "Audio stream exceeds 4 GiB";

// In this order, the first failure ending the request with its text: the edit
// span (at most 32 MiB; a length without a pointer is "Invalid edit span");
// TagLib set up for the request; the stream (writable exactly when there is
// an edit pointer) and its length (op 3, at most 4 GiB); a rewind; the first
// 16 bytes (a stream shorter than that has no signature; a read the host
// fails ends the request with its text); another rewind;
// then ASF, CAF, DSF, DSDIFF or TAK by signature, else the probe: MP4, then
// the file read through TagLib, whose primary tag kind sends APE, Musepack
// and WavPack files to the APE adapter and every other file to the generic
// one. The request is decoded right before the chosen adapter runs, and only
// when there is one. With ReportScope::CustomItems (and no edits) the generic
// and MP4 adapters build only what that scope keeps; every other adapter
// builds its whole report.
Result<JsonValue> inspect_or_edit_media(const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                                        media_io::CallerStreamCallback callback, void* context,
                                        ReportScope scope = ReportScope::Whole);

}  // namespace kelu::media
